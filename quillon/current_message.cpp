#include "current_message.h"

#include "mail_session.h"
#include "row_set.h"

namespace quillon {

CurrentMessage::~CurrentMessage() {
    Message.reset();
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

void CurrentMessage::LoadCurrentMessage(MailSession& session, const SBinary& entry) {
    Session = &session;
    Message.reset();
    if (!session.Session) return;
    ULONG object_type = 0;
    session.record(session.Session->OpenEntry(entry.cb, entry_id(entry), nullptr, MAPI_BEST_ACCESS,
                                              &object_type, Message.put_as<IUnknown>()));
}

}  // namespace quillon
