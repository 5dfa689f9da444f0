#include "folders.h"

#include <cassert>

#include "row_set.h"
#include "text.h"

namespace quillon {

namespace {

void write(int32_t* out, int32_t value) {
    if (out) *out = value;
}

// The display name of a folder; empty when it cannot be read.
ce::UniqueBstr display_name(IMAPIFolder& folder) {
    SizedSPropTagArray<1> tags{1, {PR_DISPLAY_NAME_W}};
    ULONG count = 0;
    ce::MapiBuffer<SPropValue> value;
    if (folder.GetProps(tags.get(), MAPI_UNICODE, &count, value.put()) != S_OK || count < 1)
        return {};
    return new_text(text_value(value.get(), PR_DISPLAY_NAME_W));
}

}  // namespace

std::optional<ULONG> folder_property(ce::WStringView name) {
    for (const FolderName& folder : FolderNameMap)
        if (folder.name == name) return folder.property;
    return std::nullopt;
}

int32_t OpenFolder(Globals& g, ce::WStringView name) {
    g.MessageLoaded = 0;
    if (!g.LoggedIn) return 0;
    const std::optional<ULONG> property = folder_property(name);
    if (!property) return 0;
    return g.Session.OpenFolderByTag(*property, g.Session.CurrentFolder) == S_OK ? 1 : 0;
}

// The cursor runs 1..count, then 0 with the empty text, then from 1 again.
// Passing the end makes no MAPI call and leaves LastResult as it was.
ce::UniqueBstr EnumFolders(Globals& g, int32_t* position, int32_t* parent) {
    g.MessageLoaded = 0;
    if (!g.LoggedIn) return {};
    MailSession& s = g.Session;
    ++s.FolderCursor;
    if (s.FolderCursor > s.FolderList.count()) {
        s.FolderCursor = 0;
        write(position, 0);
        write(parent, 0);
        return {};
    }
    ce::UniqueBstr name = s.OpenListedFolder(s.FolderCursor);
    assert(s.FolderParents.size() >= static_cast<size_t>(s.FolderList.count()) && "invariant 4");
    write(position, s.FolderCursor);
    write(parent, s.FolderParents[s.FolderCursor - 1]);
    return name;
}

HRESULT MailSession::OpenFolderByTag(ULONG tag, ce::ComPtr<IMAPIFolder>& folder) {
    if (!MessageStore) return kStepFailed;
    SizedSPropTagArray<1> tags{1, {tag}};
    ULONG count = 0;
    ce::MapiBuffer<SPropValue> value;
    HRESULT result = MessageStore->GetProps(tags.get(), MAPI_UNICODE, &count, value.put());
    if (result == S_OK) {
        // A missing property comes back as an error entry with another tag.
        result = value && count >= 1 && value->ulPropTag == tag
                     ? open_folder(value->Value.bin, folder)
                     : kStepFailed;
    }
    value.reset();
    return record(result);
}

HRESULT MailSession::open_folder(const SBinary& entry, ce::ComPtr<IMAPIFolder>& folder) {
    ce::ComPtr<IMAPIFolder> opened;
    const HRESULT result = MessageStore->OpenEntry(entry.cb, entry_id(entry), nullptr, MAPI_MODIFY,
                                                   nullptr, opened.put_as<IUnknown>());
    if (result == S_OK) folder = std::move(opened);
    return result;
}

ce::UniqueBstr MailSession::OpenListedFolder(int32_t position) {
    const SBinary* entry = FolderList.at(position);
    if (!MessageStore || !entry) return {};
    if (record(open_folder(*entry, CurrentFolder)) != S_OK || !CurrentFolder) return {};
    return display_name(*CurrentFolder.get());
}

// Breadth first: the top folder's subfolders are appended first, then each
// listed folder is visited in list order and appends its own subfolders, so
// the walk ends after the last position. A failure ends one visit only.
HRESULT MailSession::BuildFolderList() {
    if (!MessageStore) return kStepFailed;
    FolderList.clear();
    FolderParents.clear();
    HierarchyTable.reset();
    HRESULT last = S_OK;
    for (int32_t visited = 0; visited <= FolderList.count(); ++visited) {
        ce::ComPtr<IMAPIFolder> folder;
        last = visited == 0 ? OpenFolderByTag(PR_IPM_SUBTREE_ENTRYID, folder)
                            : open_folder(*FolderList.at(visited), folder);
        if (last == S_OK && folder) last = list_subfolders(*folder.get(), visited);
        HierarchyTable.reset();
    }
    return record(last);
}

// Appends the direct subfolders of `folder`, the folder at position `parent`.
HRESULT MailSession::list_subfolders(IMAPIFolder& folder, int32_t parent) {
    HRESULT result = folder.GetHierarchyTable(0, HierarchyTable.put());
    if (result == S_OK) result = set_name_and_entry_columns(*HierarchyTable.get());
    if (result != S_OK) return result;
    HRESULT appended = S_OK;
    result = ce::for_each_row(*HierarchyTable.get(), [&](const SRow& row) {
        const SPropValue* entry = column(row, 1, PR_ENTRYID);
        if (!entry) return true;
        // The parent goes in first, so that a failed append leaves both
        // tables as they were (invariant 4).
        FolderParents.push_back(parent);
        appended = FolderList.append(entry->Value.bin);
        if (appended == S_OK) return true;
        FolderParents.pop_back();
        return false;
    });
    return appended != S_OK ? appended : result;
}

}  // namespace quillon
