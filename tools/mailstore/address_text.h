// Addresses as mail really has them: local parts that servers accept though
// RFC 5322 does not ("john..doe", "tom."), read without loss, and every kept
// address written back in a form that cannot change the header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mailstore {

// `value` (an address header as it came) with each local part that is not a
// dot-atom but made of dot-atom characters put in quotes, so that a strict
// parser keeps it; none when no local part needs it.
std::optional<std::string> quote_odd_local_parts(std::string_view value);

// A quoted local part whose text needs no quotes loses them
// ("\"a..b\"@x" is "a..b@x"); any other address is returned as it is.
std::string unquoted_address(std::string_view address);

// Whether `address` can be written: a local part of dot-atom characters
// (dots anywhere) or one quoted string without control characters, and a
// domain of dot-atom characters or one literal "[...]".
bool is_safe_address(std::string_view address);

// The form to write of a safe address: quotes around a local part that is
// not a dot-atom.
std::string header_address(std::string_view address);

}  // namespace mailstore
