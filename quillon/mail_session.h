// MailSession: the MAPI session and everything opened through it.
#pragma once

#include <cstdint>
#include <vector>

#include "ce/bstr.h"
#include "ce/com_ptr.h"
#include "ce/mapi.h"
#include "ce/wstring.h"
#include "entry_id_list.h"

namespace quillon {

// The result of a step that fails without a MAPI call to blame (no store of
// that name, no value of the requested tag, an absent object): all bits set.
constexpr HRESULT kStepFailed = -1;

// What always holds for MailSession between two exports (its steps call one
// another inside an export, a store opening lists the folders while it holds
// the hierarchy table, so check() runs where an export begins and ends, and
// asserts 2 to 5 as far as the state shows them; 1 is kept by the ComPtr
// slots, the history in 3 and 6 and the order of 7 leave no trace in it):
// 1. Every reference slot holds at most one reference, owned here; putting a
//    new object into a slot releases the one it held.
// 2. StoresTable, HierarchyTable and ContentsTable are empty between exports:
//    each is held only inside the step that reads it.
// 3. CurrentFolder, when present, was opened from MessageStore, which is
//    then present too; the store and the folder are released together when
//    another store is chosen.
// 4. FolderParents has an element for every FolderList position p: element
//    p-1 is the position of p's parent, smaller than p, or 0 for a folder
//    directly below the store's top folder. The table grows with the list
//    and is emptied with it when the list is rebuilt; log-off empties the
//    list alone, so the table may hold more elements than the list has.
// 5. FolderCursor is 0 or the position QN_EnumFolders returned last, within
//    the list unless log-off emptied it; a cursor past the end of the list
//    makes the next call start over.
// 6. LastResult is the final result of the most recent step that records one.
//    A step that finds its object absent makes no MAPI call and leaves it.
// 7. Unloading releases, in this order: the current folder, the store, the
//    hierarchy table, the contents table, the session, then FolderList. No
//    Logoff is sent then.
class MailSession {
  public:
    MailSession() = default;
    MailSession(const MailSession&) = delete;
    MailSession& operator=(const MailSession&) = delete;
    virtual ~MailSession();

    // Chooses the store of that display name ("" and "ActiveSync": the
    // default store), rebuilds the folder list and opens the Inbox.
    HRESULT OpenStoreByName(ce::WStringView name);
    // Opens the folder whose entry identifier the store holds in the binary
    // property `tag`; `folder` changes only on success.
    HRESULT OpenFolderByTag(ULONG tag, ce::ComPtr<IMAPIFolder>& folder);
    // Walks the store's folder tree breadth first into FolderList and
    // FolderParents.
    HRESULT BuildFolderList();
    // The messages of the current folder whose flags pass `filter`, in the
    // order of its contents table.
    HRESULT BuildMessageList(EntryIdList& list, uint32_t filter);

    // The display name of the store in row `index` of the stores table;
    // empty when there is none.
    ce::UniqueBstr StoreName(int32_t index);
    // The session's description of LastResult; empty when it has none.
    ce::UniqueBstr ErrorDescription();
    // Opens FolderList's entry at `position` as the current folder (kept as
    // it was when the open fails) and gives its display name.
    ce::UniqueBstr OpenListedFolder(int32_t position);
    // Gives a new message its recipients: every item of the three address
    // lists, To first, then CC, then BCC.
    HRESULT AddRecipients(IMessage& message, ce::WStringView to, ce::WStringView cc,
                          ce::WStringView bcc);
    // Sets a new message's flags, subject and status, writes its body (none
    // when `body` is NULL) and attaches every file of the attachment list.
    HRESULT SetMessageContent(IMessage& message, ce::WStringView subject, const WCHAR* body,
                              ce::WStringView attachments);
    // Copies the regular file at `path` into a new attachment of `message`.
    HRESULT AddAttachment(IMessage& message, const WCHAR* path);
    // Releases every object in the order of invariant 7 and clears FolderList.
    void ReleaseObjects();
    // Keeps a step's final result as LastResult and gives it back.
    HRESULT record(HRESULT result) { return LastResult = result; }
    // Asserts invariants 2 to 5; valid between exports only.
    void check() const;

    HRESULT LastResult = S_OK;
    ce::ComPtr<IMAPIFolder> CurrentFolder;
    int32_t StoreOpen = 0;
    int32_t FolderCursor = 0;
    ce::ComPtr<IMAPISession> Session;
    ce::ComPtr<IMAPITable> StoresTable;
    ce::ComPtr<IMAPITable> HierarchyTable;
    ce::ComPtr<IMsgStore> MessageStore;
    ce::ComPtr<IMAPITable> ContentsTable;
    EntryIdList FolderList;
    std::vector<int32_t> FolderParents;

  private:
    HRESULT open_store_and_folders(ce::WStringView name);
    HRESULT open_named_store(ce::WStringView name);
    HRESULT find_store_name(int32_t index, ce::UniqueBstr& name);
    HRESULT open_folder(const SBinary& entry, ce::ComPtr<IMAPIFolder>& folder);
    HRESULT list_subfolders(IMAPIFolder& folder, int32_t parent);
    HRESULT gather_messages(EntryIdList& list, uint32_t filter);
};

// Sets a table's columns to (PR_DISPLAY_NAME_W, PR_ENTRYID).
HRESULT set_name_and_entry_columns(IMAPITable& table);

}  // namespace quillon
