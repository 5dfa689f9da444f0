// IMAPISession: the log-on to the device's store file. Objects opened
// through a session hold the store file themselves, so they stay usable
// after Logoff and after the session is released; the session itself
// answers MAPI_E_END_OF_SESSION once logged off.
#pragma once

#include <atomic>
#include <memory>

#include "object.h"
#include "store/store_file.h"

namespace ce::mapi {

// Hands out tables, stores and entries over one shared store file. Its own state is file_, given
// at construction, and logged_off_, which goes from false to true once and is not set back, so
// logging on again takes a new Session.
class Session final : public ComObject<IMAPISession> {
  public:
    explicit Session(std::shared_ptr<store::StoreFile> file);

    // Does not look at logged_off_, so a client can still ask about the MAPI_E_END_OF_SESSION it
    // was given.
    HRESULT STDMETHODCALLTYPE GetLastError(HRESULT result, ULONG flags,
                                           LPMAPIERROR* error) override;
    HRESULT STDMETHODCALLTYPE GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT STDMETHODCALLTYPE OpenMsgStore(ULONG_PTR ui_param, ULONG entry_size, LPENTRYID entry,
                                           LPCIID iid, ULONG flags, LPMDB* store) override;
    HRESULT STDMETHODCALLTYPE OpenEntry(ULONG entry_size, LPENTRYID entry, LPCIID iid, ULONG flags,
                                        ULONG* object_type, LPUNKNOWN* object) override;
    // Marks the session and does nothing else: file_ is kept and objects already opened are not
    // told. A second call returns MAPI_E_END_OF_SESSION. The arguments are traced but have no
    // effect.
    HRESULT STDMETHODCALLTYPE Logoff(ULONG_PTR ui_param, ULONG flags, ULONG reserved) override;

    // From here to PrepareForm the methods are unsupported, whether or not the session is logged
    // off.
    HRESULT STDMETHODCALLTYPE OpenAddressBook(ULONG_PTR, LPCIID, ULONG, LPADRBOOK*) override;
    HRESULT STDMETHODCALLTYPE OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override;
    HRESULT STDMETHODCALLTYPE GetStatusTable(ULONG, LPMAPITABLE*) override;
    HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG,
                                              ULONG*) override;
    HRESULT STDMETHODCALLTYPE Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK,
                                     ULONG_PTR*) override;
    HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE MessageOptions(ULONG_PTR, ULONG, LPWSTR, LPMESSAGE) override;
    HRESULT STDMETHODCALLTYPE QueryDefaultMessageOpt(LPWSTR, ULONG, ULONG*, LPSPropValue*) override;
    HRESULT STDMETHODCALLTYPE EnumAdrTypes(ULONG, ULONG*, LPWSTR**) override;
    HRESULT STDMETHODCALLTYPE QueryIdentity(ULONG*, LPENTRYID*) override;
    HRESULT STDMETHODCALLTYPE SetDefaultStore(ULONG, ULONG, LPENTRYID) override;
    HRESULT STDMETHODCALLTYPE AdminServices(ULONG, LPSERVICEADMIN*) override;
    HRESULT STDMETHODCALLTYPE ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE,
                                       ULONG, ULONG, ULONG, ULONG, LPSTR) override;
    HRESULT STDMETHODCALLTYPE PrepareForm(LPCIID, LPMESSAGE, ULONG*) override;

  private:
    std::shared_ptr<store::StoreFile> file_;
    // Atomic because calls may come from several threads. A call that has passed its check carries
    // on even if Logoff comes in between.
    std::atomic<bool> logged_off_{false};
};

}  // namespace ce::mapi
