// The folders of the open store: the five named folders, the flat folder
// list with each folder's parent, and choosing the current folder.
#pragma once

#include <cstdint>
#include <optional>

#include "ce/bstr.h"
#include "ce/mapitags.h"
#include "ce/wstring.h"
#include "globals.h"

namespace quillon {

struct FolderName {
    ce::WStringView name;
    ULONG property;  // the store property that holds the folder's entry identifier
};

// Looked up in this order, names compared exactly.
inline constexpr FolderName FolderNameMap[] = {
    {TEXT("Inbox"), PR_CE_IPM_INBOX_ENTRYID},      {TEXT("Outbox"), PR_IPM_OUTBOX_ENTRYID},
    {TEXT("Drafts"), PR_CE_IPM_DRAFTS_ENTRYID},    {TEXT("Sent"), PR_IPM_SENTMAIL_ENTRYID},
    {TEXT("Deleted"), PR_IPM_WASTEBASKET_ENTRYID},
};

// The store property of a named folder; none for any other name.
std::optional<ULONG> folder_property(ce::WStringView name);

int32_t OpenFolder(Globals& g, ce::WStringView name);
// Writes the position and the parent through the pointers that are not null.
ce::UniqueBstr EnumFolders(Globals& g, int32_t* position, int32_t* parent);

}  // namespace quillon
