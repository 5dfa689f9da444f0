#include "current_message.h"

#include <cassert>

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

namespace {

// Whether a cached value is absent or one of `tag`: a value the message lacks
// is cached as GetProps gave it, PT_ERROR under the tag's identifier. Only
// assertions call it.
[[maybe_unused]] bool holds_tag(const ce::MapiBuffer<SPropValue>& value, ULONG tag) {
    return !value || PROP_ID(value->ulPropTag) == PROP_ID(tag);
}

}  // namespace

void CurrentMessage::check() const {
    assert((!Message || Loaded) && "invariant 1");
    assert((Loaded || !(Subject || DeliveryTime || Flags || HasAttachment || SenderName ||
                        SenderAddress || ToText || CcText || BccText)) &&
           "invariant 2: only a load fills the cache");
    assert(holds_tag(Subject, PR_SUBJECT_W) && holds_tag(DeliveryTime, PR_MESSAGE_DELIVERY_TIME) &&
           holds_tag(Flags, PR_MESSAGE_FLAGS) && holds_tag(HasAttachment, PR_HASATTACH) &&
           holds_tag(SenderName, PR_SENDER_NAME_W) &&
           holds_tag(SenderAddress, PR_SENDER_EMAIL_ADDRESS_W) && "invariant 2");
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
