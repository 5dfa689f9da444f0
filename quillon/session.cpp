#include "session.h"

#include <cstdint>

#include "row_set.h"
#include "text.h"

namespace quillon {

namespace {

// The two names that choose the device's default store without looking at
// the stores table.
bool names_default_store(ce::WStringView name) {
    return name.empty() || name == TEXT("ActiveSync");
}

}  // namespace

int32_t MailLogin(Globals& g) {
    g.MessageLoaded = 0;
    if (g.LoggedIn) return 1;
    MailSession& s = g.Session;
    // A failed log-on keeps the session of an earlier attempt, if any, so that
    // its error text can still be asked for; its result is not recorded.
    ce::ComPtr<IMAPISession> session;
    if (MAPILogonEx(0, nullptr, nullptr, 0, session.put()) != S_OK || !session) {
        s.StoreOpen = 0;
        return 0;
    }
    s.Session = std::move(session);
    s.StoreOpen = s.OpenStoreByName(TEXT("ActiveSync")) == S_OK ? 1 : 0;
    g.LoggedIn = s.StoreOpen;
    return g.LoggedIn;
}

int32_t MailLogout(Globals& g) {
    if (!g.LoggedIn) return 0;
    g.MessageList.clear();
    MailSession& s = g.Session;
    // Without a session (a Logoff failed before) there is nothing to log off.
    const HRESULT logoff = s.Session ? s.Session->Logoff(0, 0, 0) : S_OK;
    s.ReleaseObjects();
    if (logoff != S_OK) return 0;
    g.LoggedIn = 0;
    return 1;
}

int32_t blnLoggedIn(const Globals& g) {
    return g.LoggedIn;
}

int32_t OpenMessageStore(Globals& g, ce::WStringView name) {
    g.MessageLoaded = 0;
    if (!g.LoggedIn) return 0;
    return g.Session.OpenStoreByName(name) == S_OK ? 1 : 0;
}

ce::UniqueBstr GetStoreName(Globals& g, int32_t index) {
    if (!g.LoggedIn) return {};
    return g.Session.StoreName(index);
}

ce::UniqueBstr GetMailErrorDescription(Globals& g) {
    return g.Session.ErrorDescription();
}

HRESULT MailSession::OpenStoreByName(ce::WStringView name) {
    CurrentFolder.reset();
    MessageStore.reset();
    if (!Session) return kStepFailed;
    const HRESULT result = open_store_and_folders(name);
    StoresTable.reset();
    return record(result);
}

HRESULT MailSession::open_store_and_folders(ce::WStringView name) {
    HRESULT result = Session->GetMsgStoresTable(MAPI_UNICODE, StoresTable.put());
    if (result != S_OK) return result;
    result = names_default_store(name)
                 ? Session->OpenMsgStore(0, 0, nullptr, nullptr, 0, MessageStore.put())
                 : open_named_store(name);
    if (result != S_OK) return result;

    ce::ComPtr<IMAPIFolder> top;
    result = OpenFolderByTag(PR_IPM_SUBTREE_ENTRYID, top);
    if (result != S_OK) return result;
    // The top folder's own hierarchy table decides the outcome, although the
    // walk below reads the tree through tables of its own.
    HRESULT hierarchy = top->GetHierarchyTable(0, HierarchyTable.put());
    if (hierarchy == S_OK) hierarchy = set_name_and_entry_columns(*HierarchyTable.get());
    FolderCursor = 0;
    top.reset();
    BuildFolderList();
    if (hierarchy != S_OK) return hierarchy;
    return OpenFolderByTag(PR_CE_IPM_INBOX_ENTRYID, CurrentFolder);
}

// The first row of the stores table whose display name is `name`, in table
// order, names the store to open.
HRESULT MailSession::open_named_store(ce::WStringView name) {
    HRESULT result = set_name_and_entry_columns(*StoresTable.get());
    if (result != S_OK) return result;
    HRESULT opened = kStepFailed;
    result = ce::for_each_row(*StoresTable.get(), [&](const SRow& row) {
        if (text_column(row, 0, PR_DISPLAY_NAME_W) != name) return true;
        const SPropValue* entry = column(row, 1, PR_ENTRYID);
        if (!entry) return true;
        opened = Session->OpenMsgStore(0, entry->Value.bin.cb, entry_id(entry->Value.bin), nullptr,
                                       MDB_NO_DIALOG | MAPI_BEST_ACCESS, MessageStore.put());
        return false;
    });
    return FAILED(result) ? result : opened;
}

ce::UniqueBstr MailSession::StoreName(int32_t index) {
    if (!Session) return {};
    ce::UniqueBstr name;
    HRESULT result = Session->GetMsgStoresTable(MAPI_UNICODE, StoresTable.put());
    if (result == S_OK) result = set_name_and_entry_columns(*StoresTable.get());
    if (result == S_OK) result = find_store_name(index, name);
    StoresTable.reset();
    record(result);
    return name;
}

// Rows are counted from 0; a negative index or one past the last row is
// never reached and ends with kStepFailed.
HRESULT MailSession::find_store_name(int32_t index, ce::UniqueBstr& name) {
    HRESULT found = kStepFailed;
    int64_t row_number = 0;
    const HRESULT result = ce::for_each_row(*StoresTable.get(), [&](const SRow& row) {
        if (row_number++ != index) return true;
        name = new_text(text_column(row, 0, PR_DISPLAY_NAME_W));
        found = name ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
        return false;
    });
    return FAILED(result) ? result : found;
}

ce::UniqueBstr MailSession::ErrorDescription() {
    if (!Session) return {};
    ce::MapiBuffer<MAPIERROR> error;
    if (Session->GetLastError(LastResult, MAPI_UNICODE, error.put()) != S_OK || !error ||
        !error->lpszError || !error->lpszError[0])
        return {};
    return new_text(error->lpszError);
}

}  // namespace quillon
