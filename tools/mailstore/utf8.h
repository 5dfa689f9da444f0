// Small text helpers for mail text: UTF-8 checks and repairs, line ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mailstore {

// Whether `value` is a Unicode scalar value (not a surrogate, at most
// U+10FFFF, not U+0000).
bool utf8_valid_code_point(uint32_t value);
std::string utf8_encode(char32_t code);

// `bytes` when they are valid UTF-8; otherwise they are taken as
// Windows-1252, which also reads Latin-1 and plain 8-bit text, so the result
// is always valid UTF-8.
std::string to_valid_utf8(std::string_view bytes);

// Every line end ("\r\n", lone "\r") becomes "\n".
std::string unix_newlines(std::string_view text);
// Every line end becomes "\r\n".
std::string crlf_newlines(std::string_view text);

// One line of header text: line breaks and other control characters become
// spaces, so a value can never start a header of its own.
std::string single_line(std::string_view text);

}  // namespace mailstore
