// Opening an object by its entry identifier, shared by the session, the
// message store and folders.
#pragma once

#include <memory>

#include "ce/mapi.h"
#include "store/store_file.h"

namespace ce::mapi {

// Opens the store, folder or message that `entry` names. With `store` not
// 0, only objects of that message store are found. `iid` NULL gives the
// object's own interface. MAPI_E_INVALID_ENTRYID for bytes that are no
// identifier, MAPI_E_NOT_FOUND for an object that does not exist (any more).
HRESULT open_entry(const std::shared_ptr<store::StoreFile>& file, int64_t store, ULONG entry_size,
                   LPENTRYID entry, LPCIID iid, ULONG flags, ULONG* object_type, LPUNKNOWN* object);

// Hands out a new object (reference count 1) as the interface `iid` asks
// for, or its own one when `iid` is NULL.
template <class Object>
HRESULT hand_out(Object* object, LPCIID iid, void** out) {
    if (!iid) {
        *out = static_cast<IUnknown*>(object);
        return S_OK;
    }
    HRESULT hr = object->QueryInterface(*iid, out);
    object->Release();
    return hr == S_OK ? S_OK : MAPI_E_INTERFACE_NOT_SUPPORTED;
}

}  // namespace ce::mapi
