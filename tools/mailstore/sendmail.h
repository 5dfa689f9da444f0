// Hands one message to the mail transfer agent: `sendmail -t -i`, the
// recipients taken from the message's headers, the message on its standard
// input. The program is started with an argument vector, never through a
// shell.
#pragma once

#include <functional>
#include <string>

namespace mailstore {

// The program: $MAILSTORE_SENDMAIL when set and not empty, else
// /usr/sbin/sendmail.
std::string sendmail_path();

struct SendResult {
    bool accepted = false;  // the whole message was taken and the program exited with 0
    std::string detail;     // why not
};

// `write_message` writes the message to the file descriptor it is given;
// it may throw MailError, which refuses the message.
SendResult send_with_sendmail(const std::function<void(int fd)>& write_message);

}  // namespace mailstore
