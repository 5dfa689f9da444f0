#include "current_message.h"

#include "mail_session.h"
#include "row_set.h"

namespace quillon {

CurrentMessage::~CurrentMessage() {
    Message.reset();
    DropCache();
}

void CurrentMessage::DropCache() {
    Subject.reset();
    DeliveryTime.reset();
    Flags.reset();
    HasAttachment.reset();
    SenderName.reset();
    SenderAddress.reset();
    ToText.reset();
    CcText.reset();
    BccText.reset();
}

// A failed open keeps the cache of the message loaded before (invariant 2):
// the values are dropped only once the new message is open.
void CurrentMessage::LoadCurrentMessage(MailSession& session, const SBinary& entry) {
    Session = &session;
    Message.reset();
    if (!session.Session) return;
    ULONG object_type = 0;
    const HRESULT opened =
        session.Session->OpenEntry(entry.cb, entry_id(entry), nullptr, MAPI_BEST_ACCESS,
                                   &object_type, Message.put_as<IUnknown>());
    if (opened != S_OK) {
        Message.reset();
        session.record(opened);
        return;
    }
    DropCache();
    Loaded = true;

    // Only the flags' result is recorded; the others are not looked at.
    read_property(PR_SENDER_EMAIL_ADDRESS_W, SenderAddress);
    read_property(PR_SENDER_NAME_W, SenderName);
    read_property(PR_MESSAGE_DELIVERY_TIME, DeliveryTime);
    read_property(PR_SUBJECT_W, Subject);
    read_property(PR_HASATTACH, HasAttachment);
    const HRESULT flags = read_property(PR_MESSAGE_FLAGS, Flags);
    ReadRecipients();
    session.record(flags);
}

// A cached value is either absent or an array of at least one element, so
// its first element can always be read.
HRESULT CurrentMessage::read_property(ULONG tag, ce::MapiBuffer<SPropValue>& value) {
    SizedSPropTagArray<1> tags{1, {tag}};
    ULONG count = 0;
    const HRESULT result = Message->GetProps(tags.get(), MAPI_UNICODE, &count, value.put());
    if (count < 1) value.reset();
    return result;
}

}  // namespace quillon
