// Turns one RFC 5322 message into a MailMessage, through GMime.
#pragma once

#include <string>

#include "mail_message.h"

namespace mailstore {

// Parses one message. The read flag comes from a "Status" header holding "R"
// (as mbox writers mark read mail); sources with flags of their own set it
// after. Throws MailError when GMime finds no message at all; anything it can
// read of a damaged message is kept.
MailMessage read_message_bytes(std::string bytes);
MailMessage read_message_file(const std::string& path);

}  // namespace mailstore
