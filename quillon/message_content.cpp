// What a new message holds besides its recipients: flags, subject, status,
// body and attachments.
#include <cstdint>
#include <limits>

#include "ce/com_ptr.h"
#include "ce/crt.h"
#include "ce/wstring.h"
#include "item_list.h"
#include "mail_session.h"

namespace quillon {

namespace {

// A new message is the user's own and not sent yet.
constexpr ULONG kNewMessageFlags = MSGFLAG_UNSENT | MSGFLAG_FROMME;

// Writes the body with its terminating zero, in one write whose result is
// not looked at; no Commit follows. The result is that of opening the
// stream.
HRESULT write_body(IMessage& message, const WCHAR* body) {
    const uint64_t bytes = (uint64_t{wcslen(body)} + 1) * sizeof(WCHAR);
    if (bytes > std::numeric_limits<ULONG>::max()) return MAPI_E_NOT_ENOUGH_MEMORY;
    ce::ComPtr<IStream> stream;
    const HRESULT opened = message.OpenProperty(PR_BODY_W, nullptr, 0, MAPI_CREATE | MAPI_MODIFY,
                                                stream.put_as<IUnknown>());
    if (opened != S_OK) return opened;
    stream->Write(body, static_cast<ULONG>(bytes), nullptr);
    return S_OK;
}

}  // namespace

// The result is that of the last attachment when the list names any file,
// else that of the body; every attachment is tried, whatever the ones
// before it gave.
HRESULT MailSession::SetMessageContent(IMessage& message, ce::WStringView subject,
                                       const WCHAR* body, ce::WStringView attachments) {
    ce::WString subject_text(subject);
    SPropValue props[3] = {};
    props[0].ulPropTag = PR_MESSAGE_FLAGS;
    props[0].Value.ul = kNewMessageFlags;
    props[1].ulPropTag = PR_SUBJECT_W;
    props[1].Value.lpszW = subject_text.data();
    props[2].ulPropTag = PR_MSG_STATUS;
    props[2].Value.ul = MSGSTATUS_RECTYPE_SMTP;
    HRESULT result = message.SetProps(3, props, nullptr);
    if (result != S_OK) return record(result);

    if (body) result = write_body(message, body);

    ce::WString paths(attachments);
    for (const WCHAR* path : split_items(paths)) result = AddAttachment(message, path);
    return record(result);
}

}  // namespace quillon
