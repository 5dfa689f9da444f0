// Builds an RFC 5322 message from a MailMessage, through GMime.
#pragma once

#include <string>

#include "address_text.h"
#include "mail_message.h"

namespace mailstore {

// Writes From, To, Cc, Bcc, Subject (encoded words where needed, and always
// when it holds "=?", which readers would take for one), Date (now when the
// message has no time), Message-ID, a text/plain UTF-8 body and each
// attachment as a base64 part with its type, Content-ID and file name (RFC
// 2231 in Content-Disposition, RFC 2047 in the Content-Type's name for older
// readers).
// Texts are put on one line; an address that is not safe, a content that
// cannot be read or a failed write throws MailError. `message.raw` is not
// used.
void write_message(const MailMessage& message, int fd);
std::string message_to_string(const MailMessage& message);

}  // namespace mailstore
