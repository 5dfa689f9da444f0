/*
 * Turns an entry identifier into an interface object: it is decoded, located in the store file,
 * checked against the wanted store and wrapped in the class for its kind. Folder and MsgStore both
 * open entries through it.
 */
#include "open_entry.h"

#include <string_view>

#include "folder.h"
#include "message.h"
#include "msgstore.h"

namespace ce::mapi {

HRESULT open_entry(const std::shared_ptr<store::StoreFile>& file, int64_t store, ULONG entry_size,
                   LPENTRYID entry, LPCIID iid, ULONG flags, ULONG* object_type,
                   LPUNKNOWN* object) {
    if (object_type) *object_type = 0;
    if (!object) return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    if (flags & ~(MAPI_MODIFY | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS))
        return MAPI_E_UNKNOWN_FLAGS;
    if (entry_size && !entry) return MAPI_E_INVALID_PARAMETER;
    std::optional<store::EntryId> decoded;
    if (entry_size)
        decoded = store::decode_entry_id({reinterpret_cast<const char*>(entry), entry_size});
    if (!decoded) return MAPI_E_INVALID_ENTRYID;
    std::optional<store::ObjectKey> key = file->locate(*decoded);
    // A store of 0 accepts an entry from any store in the file.
    if (!key || (store && key->store != store)) return MAPI_E_NOT_FOUND;
    // The kind's number is given out unchanged, so the values of Kind must stay equal to the MAPI
    // object types.
    if (object_type) *object_type = static_cast<ULONG>(key->kind);
    void* out = nullptr;
    HRESULT hr = MAPI_E_NOT_FOUND;
    switch (key->kind) {
        case store::Kind::Store:
            hr = hand_out(new MsgStore(file, key->id), iid, &out);
            break;
        case store::Kind::Folder:
            hr = hand_out(new Folder(file, *key), iid, &out);
            break;
        case store::Kind::Message:
            hr = hand_out(new Message(file, *key), iid, &out);
            break;
        // Other kinds keep MAPI_E_NOT_FOUND, and the type set above is then reset to 0.
        default:
            break;
    }
    if (hr != S_OK && object_type) *object_type = 0;
    *object = static_cast<LPUNKNOWN>(out);
    return hr;
}

}  // namespace ce::mapi
