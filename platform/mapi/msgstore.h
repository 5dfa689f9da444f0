// IMsgStore: one message store of the store file, with its properties (the
// entry identifiers of its well-known folders among them).
#pragma once

#include "prop_object.h"

namespace ce::mapi {

class MsgStore final : public PropObject<IMsgStore> {
  public:
    MsgStore(std::shared_ptr<store::StoreFile> file, int64_t store);

    // An empty identifier opens the store's top folder.
    HRESULT STDMETHODCALLTYPE OpenEntry(ULONG entry_size, LPENTRYID entry, LPCIID iid, ULONG flags,
                                        ULONG* object_type, LPUNKNOWN* object) override;

    HRESULT STDMETHODCALLTYPE Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK,
                                     ULONG_PTR*) override;
    HRESULT STDMETHODCALLTYPE Unadvise(ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG,
                                              ULONG*) override;
    HRESULT STDMETHODCALLTYPE SetReceiveFolder(LPWSTR, ULONG, ULONG, LPENTRYID) override;
    HRESULT STDMETHODCALLTYPE GetReceiveFolder(LPWSTR, ULONG, ULONG*, LPENTRYID*, LPWSTR*) override;
    HRESULT STDMETHODCALLTYPE GetReceiveFolderTable(ULONG, LPMAPITABLE*) override;
    HRESULT STDMETHODCALLTYPE StoreLogoff(ULONG*) override;
    HRESULT STDMETHODCALLTYPE AbortSubmit(ULONG, LPENTRYID, ULONG) override;
    HRESULT STDMETHODCALLTYPE GetOutgoingQueue(ULONG, LPMAPITABLE*) override;
    HRESULT STDMETHODCALLTYPE SetLockState(LPMESSAGE, ULONG) override;
    HRESULT STDMETHODCALLTYPE FinishedMsg(ULONG, ULONG, LPENTRYID) override;
    HRESULT STDMETHODCALLTYPE NotifyNewMail(LPNOTIFICATION) override;
};

}  // namespace ce::mapi
