// Paths of the test corpus and small helpers shared by the mail tests.
#pragma once

#include <chrono>
#include <string>

#include "mail_message.h"

namespace mailstore::testing {

inline std::string corpus(const std::string& name) {
    return std::string(MAILSTORE_CORPUS) + "/" + name;
}

// A time given as UTC date and time.
inline std::chrono::sys_seconds utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// "type:address" of each recipient, ";" between them, as a test reads them.
inline std::string recipients_text(const MailMessage& m) {
    std::string out;
    for (const Recipient& r : m.recipients) {
        if (!out.empty()) out += ';';
        out += std::to_string(static_cast<int>(r.type)) + ":" + r.mailbox.address;
    }
    return out;
}

}  // namespace mailstore::testing
