#include "mail_session.h"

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

HRESULT set_name_and_entry_columns(IMAPITable& table) {
    SizedSPropTagArray<2> columns{2, {PR_DISPLAY_NAME_W, PR_ENTRYID}};
    return table.SetColumns(columns.get(), 0);
}

}  // namespace quillon
