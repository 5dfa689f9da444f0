// The store's owner as `mailstore` sets and shows it: "Name <address>".
#pragma once

#include <string>

#include "store/owner.h"

namespace mailstore {

// Reads "Name <address>" (or a bare address): one mailbox whose address
// can be written in a header. Throws MailError otherwise.
ce::mapi::store::Owner parse_owner(const std::string& text);

// `mailstore owner [NAME-AND-ADDRESS]`: shows the default store's owner, or
// sets it. Returns the exit code.
int owner_command(const std::string& store_path, const std::vector<std::string>& args);

}  // namespace mailstore
