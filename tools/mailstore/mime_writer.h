// Builds an RFC 5322 message from a MailMessage, through GMime.
#pragma once

#include <string>
#include <string_view>

#include "mail_message.h"

namespace mailstore {

// Whether `address` can stand in an address header as it is: one bare
// local-part@domain with no white space, control or structural character,
// so that it can neither add a recipient nor start a header.
bool is_safe_address(std::string_view address);

// Writes From, To, Cc, Bcc, Subject (encoded words where needed), Date (now
// when the message has no time), Message-ID, a text/plain UTF-8 body and each
// attachment as a base64 part with its file name (RFC 2231 where needed).
// Texts are put on one line; an address that is not safe, a content that
// cannot be read or a failed write throws MailError. `message.raw` is not
// used.
void write_message(const MailMessage& message, int fd);
std::string message_to_string(const MailMessage& message);

}  // namespace mailstore
