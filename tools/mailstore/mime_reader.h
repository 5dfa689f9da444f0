// Turns one RFC 5322 message into a MailMessage, through GMime.
#pragma once

#include <memory>
#include <string>

#include "gmime_support.h"
#include "mail_message.h"

namespace mailstore {

// The parser options every read uses: lenient with addresses and encoded
// words, and 8-bit header text taken as UTF-8, else Windows-1252.
GMimeParserOptions* parser_options();

// Describes a message that GMime has parsed; `raw` holds the bytes it came
// from. The read flag comes from a "Status" header holding "R" (as mbox
// writers mark read mail); sources with flags of their own set it after.
MailMessage describe_message(GMimeMessage* message, std::shared_ptr<const Content> raw);

// Parses `stream` from its current position to its end as one message.
// Throws MailError when GMime finds no message in it at all; anything it can
// read of a damaged message is kept.
MailMessage read_message(GPtr<GMimeStream> stream);
MailMessage read_message_bytes(std::string bytes);
MailMessage read_message_file(const std::string& path);

}  // namespace mailstore
