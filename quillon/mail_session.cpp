/*
 * Releases the session's MAPI objects, asserts its invariants and chooses the columns for reading
 * folder tables.
 */
#include "mail_session.h"

#include <cassert>

namespace quillon {

MailSession::~MailSession() {
    ReleaseObjects();
}

void MailSession::ReleaseObjects() {
    CurrentFolder.reset();
    MessageStore.reset();
    HierarchyTable.reset();
    ContentsTable.reset();
    StoresTable.reset();
    Session.reset();
    FolderList.clear();
}

void MailSession::check() const {
    assert(!StoresTable && !HierarchyTable && !ContentsTable && "invariant 2");
    assert((!CurrentFolder || MessageStore) && "invariant 3");
    const int32_t folders = FolderList.count();
    // ReleaseObjects empties FolderList but not FolderParents, so there may be more parents than
    // folders.
    assert(FolderParents.size() >= static_cast<size_t>(folders) && "invariant 4");
    for (int32_t p = 1; p <= folders; ++p)
        assert(FolderParents[p - 1] >= 0 && FolderParents[p - 1] < p && "invariant 4");
    assert(FolderCursor >= 0 && (FolderCursor <= folders || folders == 0) && "invariant 5");
}

HRESULT set_name_and_entry_columns(IMAPITable& table) {
    // The order fixes the column positions: list_subfolders reads PR_ENTRYID at index 1, so
    // swapping them would break it.
    SizedSPropTagArray<2> columns{2, {PR_DISPLAY_NAME_W, PR_ENTRYID}};
    return table.SetColumns(columns.get(), 0);
}

}  // namespace quillon
