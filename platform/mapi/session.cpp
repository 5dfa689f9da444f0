/*
 * Answers the session calls that lead to the mail data: the table of message stores, opening a
 * store and opening an entry by its identifier. These refuse with MAPI_E_END_OF_SESSION once
 * Logoff has set logged_off_, and otherwise pass file_ on, so the session keeps no list of what it
 * opened. Their object pointer is cleared before the checks. The methods from OpenAddressBook down
 * report themselves as unsupported.
 */
#include "session.h"

#include "errors.h"
#include "msgstore.h"
#include "open_entry.h"
#include "table.h"

namespace ce::mapi {

Session::Session(std::shared_ptr<store::StoreFile> file) : file_(std::move(file)) {}

HRESULT Session::GetLastError(HRESULT result, ULONG flags, LPMAPIERROR* error) {
    Call call{"IMAPISession::GetLastError", {{"code", diag::Hex{static_cast<uint32_t>(result)}}}};
    return call.hresult([&] { return make_last_error(result, flags, error); });
}

HRESULT Session::GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) {
    Call call{"IMAPISession::GetMsgStoresTable", {{"flags", diag::Hex{flags}}}};
    if (table) *table = nullptr;
    return call.hresult([&] {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        // Comes after the pointer check, so a NULL `table` is MAPI_E_INVALID_PARAMETER even after
        // Logoff.
        if (logged_off_) return MAPI_E_END_OF_SESSION;
        if (flags & ~MAPI_UNICODE) return MAPI_E_UNKNOWN_FLAGS;
        *table = new Table(file_, {store::TableKind::Stores, 0, 0},
                           {PR_DISPLAY_NAME_W, PR_ENTRYID, PR_DEFAULT_STORE, PR_OBJECT_TYPE});
        return S_OK;
    });
}

// Settles the store's row id, either the default one or the one in the identifier, then wraps it
// in a new MsgStore. The flags are checked but not passed on, so asking for MDB_WRITE makes no
// difference to the object that is built.
HRESULT Session::OpenMsgStore(ULONG_PTR ui_param, ULONG entry_size, LPENTRYID entry, LPCIID iid,
                              ULONG flags, LPMDB* store) {
    Call call{"IMAPISession::OpenMsgStore",
              {{"ui_param", static_cast<uint64_t>(ui_param)},
               {"entry_size", entry_size},
               {"flags", diag::Hex{flags}}}};
    if (store) *store = nullptr;
    return call.hresult([&] {
        // A size of zero is accepted with or without a pointer; a size without a pointer is
        // refused.
        if (!store || (entry_size && !entry)) return MAPI_E_INVALID_PARAMETER;
        if (logged_off_) return MAPI_E_END_OF_SESSION;
        if (flags &
            ~(MDB_NO_DIALOG | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS | MDB_WRITE | MDB_NO_MAIL))
            return MAPI_E_UNKNOWN_FLAGS;
        int64_t id = 0;
        if (entry_size == 0) {
            // No identifier: the default store.
            id = file_->default_store();
            // 0 can mean that there is no default store, since decode_entry_id accepts no row id
            // of 0 either.
            if (!id) return MAPI_E_NOT_FOUND;
        } else {
            auto decoded =
                store::decode_entry_id({reinterpret_cast<const char*>(entry), entry_size});
            // A well-formed folder or message identifier is refused here too, before the store
            // file is asked.
            if (!decoded || decoded->kind != store::Kind::Store) return MAPI_E_INVALID_ENTRYID;
            // Decoding checks only the form. Whether the store exists is for locate to say, which
            // is why a deleted store gives MAPI_E_NOT_FOUND and not MAPI_E_INVALID_ENTRYID.
            auto key = file_->locate(*decoded);
            if (!key) return MAPI_E_NOT_FOUND;
            id = key->id;
        }
        void* out = nullptr;
        // The new object starts with one reference. hand_out passes it to the caller, or gives it
        // up when the object lacks the interface asked for, so nothing has to be released here.
        HRESULT hr = hand_out(new MsgStore(file_, id), iid, &out);
        *store = static_cast<LPMDB>(out);
        return hr;
    });
}

HRESULT Session::OpenEntry(ULONG entry_size, LPENTRYID entry, LPCIID iid, ULONG flags,
                           ULONG* object_type, LPUNKNOWN* object) {
    Call call{"IMAPISession::OpenEntry", {{"entry_size", entry_size}, {"flags", diag::Hex{flags}}}};
    if (object) *object = nullptr;
    return call.hresult([&] {
        if (logged_off_) return MAPI_E_END_OF_SESSION;
        // Checking the pointers, the identifier and the flags is left to open_entry.
        return open_entry(file_, 0, entry_size, entry, iid, flags, object_type, object);
    });
}

HRESULT Session::Logoff(ULONG_PTR ui_param, ULONG flags, ULONG reserved) {
    Call call{"IMAPISession::Logoff",
              {{"ui_param", static_cast<uint64_t>(ui_param)},
               {"flags", diag::Hex{flags}},
               {"reserved", reserved}}};
    // exchange sets the flag and returns its old value in one step, so of two threads logging off
    // at once exactly one gets S_OK.
    return call.hresult([&] { return logged_off_.exchange(true) ? MAPI_E_END_OF_SESSION : S_OK; });
}

HRESULT Session::OpenAddressBook(ULONG_PTR, LPCIID, ULONG, LPADRBOOK*) {
    return unsupported("IMAPISession::OpenAddressBook");
}
HRESULT Session::OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) {
    return unsupported("IMAPISession::OpenProfileSection");
}
HRESULT Session::GetStatusTable(ULONG, LPMAPITABLE*) {
    return unsupported("IMAPISession::GetStatusTable");
}
HRESULT Session::CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) {
    return unsupported("IMAPISession::CompareEntryIDs");
}
HRESULT Session::Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG_PTR*) {
    return unsupported("IMAPISession::Advise");
}
HRESULT Session::Unadvise(ULONG_PTR) {
    return unsupported("IMAPISession::Unadvise");
}
HRESULT Session::MessageOptions(ULONG_PTR, ULONG, LPWSTR, LPMESSAGE) {
    return unsupported("IMAPISession::MessageOptions");
}
HRESULT Session::QueryDefaultMessageOpt(LPWSTR, ULONG, ULONG*, LPSPropValue*) {
    return unsupported("IMAPISession::QueryDefaultMessageOpt");
}
HRESULT Session::EnumAdrTypes(ULONG, ULONG*, LPWSTR**) {
    return unsupported("IMAPISession::EnumAdrTypes");
}
HRESULT Session::QueryIdentity(ULONG*, LPENTRYID*) {
    return unsupported("IMAPISession::QueryIdentity");
}
HRESULT Session::SetDefaultStore(ULONG, ULONG, LPENTRYID) {
    return unsupported("IMAPISession::SetDefaultStore");
}
HRESULT Session::AdminServices(ULONG, LPSERVICEADMIN*) {
    return unsupported("IMAPISession::AdminServices");
}
HRESULT Session::ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG,
                          ULONG, ULONG, LPSTR) {
    return unsupported("IMAPISession::ShowForm");
}
HRESULT Session::PrepareForm(LPCIID, LPMESSAGE, ULONG*) {
    return unsupported("IMAPISession::PrepareForm");
}

}  // namespace ce::mapi
