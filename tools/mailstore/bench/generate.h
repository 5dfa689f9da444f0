// Test mail for the import benchmark: an mbox of varied messages.
#pragma once

#include <cstddef>
#include <string>

namespace mailstore::bench {

// Writes `count` messages to an mbox at `path`: mostly plain text, some
// quoted-printable Latin-1 with encoded subjects, some with a base64
// attachment, some HTML only; every one with sender, recipients and a date.
void write_mbox(const std::string& path, size_t count);

}  // namespace mailstore::bench
