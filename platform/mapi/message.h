// IMessage: a message, its recipients and its attachments. Everything set
// on it is in the store at once; SaveChanges is never needed.
#pragma once

#include "prop_object.h"

namespace ce::mapi {

class Message final : public PropObject<IMessage> {
  public:
    Message(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key);

    HRESULT STDMETHODCALLTYPE GetAttachmentTable(ULONG flags, LPMAPITABLE* table) override;
    HRESULT STDMETHODCALLTYPE OpenAttach(ULONG number, LPCIID iid, ULONG flags,
                                         LPATTACH* attach) override;
    // A new attachment takes the next number; the message gets PR_HASATTACH
    // and MSGFLAG_HASATTACH.
    HRESULT STDMETHODCALLTYPE CreateAttach(LPCIID iid, ULONG flags, ULONG* number,
                                           LPATTACH* attach) override;
    HRESULT STDMETHODCALLTYPE GetRecipientTable(ULONG flags, LPMAPITABLE* table) override;
    // MODRECIP_ADD adds the entries; flags 0 replaces every recipient.
    HRESULT STDMETHODCALLTYPE ModifyRecipients(ULONG flags, LPADRLIST changes) override;
    // Marks the message submitted and moves it to the Outbox.
    HRESULT STDMETHODCALLTYPE SubmitMessage(ULONG flags) override;

    HRESULT STDMETHODCALLTYPE DeleteAttach(ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG) override;
    HRESULT STDMETHODCALLTYPE SetReadFlag(ULONG) override;
};

}  // namespace ce::mapi
