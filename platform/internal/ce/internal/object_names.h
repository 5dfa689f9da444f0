// Names of the device's named objects as Linux shared-memory names.
#pragma once

#include <string>
#include <string_view>

namespace ce {

// The longest object name, in UTF-16 characters.
constexpr size_t kMaxObjectName = 260;

// A shared-memory name ("/ce-<kind>-...") for the object `name` of `kind`.
// Letters and digits stand for themselves and every other character is
// written "_" and four hex digits, so different names never meet; a name
// whose form would be too long is written "-" and a hash of it instead, and
// the object keeps its full name to tell a collision apart.
std::string shared_object_name(std::string_view kind, std::u16string_view name);

}  // namespace ce
