/*
 * Serves one message store as a property object whose main work is opening entries. OpenEntry
 * makes the top Folder itself when the identifier is empty, and leaves the rest to open_entry,
 * limited to this store. The other methods here only answer MAPI_E_NO_SUPPORT.
 */
#include "msgstore.h"

#include "folder.h"
#include "open_entry.h"

namespace ce::mapi {

// A store is its own owner: the same id serves as the object's id and as the store it belongs to,
// so key_.store works here as in folders and messages.
MsgStore::MsgStore(std::shared_ptr<store::StoreFile> file, int64_t store)
    : PropObject(std::move(file), {store::Kind::Store, store, store}) {}

HRESULT MsgStore::OpenEntry(ULONG entry_size, LPENTRYID entry, LPCIID iid, ULONG flags,
                            ULONG* object_type, LPUNKNOWN* object) {
    Call call{"IMsgStore::OpenEntry", {{"entry_size", entry_size}, {"flags", diag::Hex{flags}}}};
    if (object) *object = nullptr;
    return call.hresult([&] {
        // With a null object even an empty identifier goes on to open_entry, which refuses it with
        // MAPI_E_INVALID_PARAMETER.
        if (entry_size == 0 && object) {
            // Repeats the flag test of open_entry, because this path does not go through it.
            if (flags & ~(MAPI_MODIFY | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS))
                return MAPI_E_UNKNOWN_FLAGS;
            store::ObjectKey top{store::Kind::Folder, file_->top_folder(key_.store), key_.store};
            if (object_type) *object_type = MAPI_FOLDER;
            void* out = nullptr;
            HRESULT hr = hand_out(new Folder(file_, top), iid, &out);
            *object = static_cast<LPUNKNOWN>(out);
            return hr;
        }
        // The empty case must be handled before this call, as open_entry answers an empty
        // identifier with MAPI_E_INVALID_ENTRYID.
        return open_entry(file_, key_.store, entry_size, entry, iid, flags, object_type, object);
    });
}

HRESULT MsgStore::Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR*) {
    return unsupported("IMsgStore::Advise");
}
HRESULT MsgStore::Unadvise(ULONG_PTR) {
    return unsupported("IMsgStore::Unadvise");
}
HRESULT MsgStore::CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) {
    return unsupported("IMsgStore::CompareEntryIDs");
}
HRESULT MsgStore::SetReceiveFolder(LPWSTR, ULONG, ULONG, LPENTRYID) {
    return unsupported("IMsgStore::SetReceiveFolder");
}
// Writes none of its outputs, so they hold no folder for the caller to use or free.
HRESULT MsgStore::GetReceiveFolder(LPWSTR, ULONG, ULONG*, LPENTRYID*, LPWSTR*) {
    return unsupported("IMsgStore::GetReceiveFolder");
}
HRESULT MsgStore::GetReceiveFolderTable(ULONG, LPMAPITABLE*) {
    return unsupported("IMsgStore::GetReceiveFolderTable");
}
HRESULT MsgStore::StoreLogoff(ULONG*) {
    return unsupported("IMsgStore::StoreLogoff");
}
HRESULT MsgStore::AbortSubmit(ULONG, LPENTRYID, ULONG) {
    return unsupported("IMsgStore::AbortSubmit");
}
HRESULT MsgStore::GetOutgoingQueue(ULONG, LPMAPITABLE*) {
    return unsupported("IMsgStore::GetOutgoingQueue");
}
HRESULT MsgStore::SetLockState(LPMESSAGE, ULONG) {
    return unsupported("IMsgStore::SetLockState");
}
HRESULT MsgStore::FinishedMsg(ULONG, ULONG, LPENTRYID) {
    return unsupported("IMsgStore::FinishedMsg");
}
HRESULT MsgStore::NotifyNewMail(LPNOTIFICATION) {
    return unsupported("IMsgStore::NotifyNewMail");
}

}  // namespace ce::mapi
