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

// `bytes` as UTF-8: each sequence that is valid UTF-8 stays, each byte
// that is not is read as Windows-1252 (which also reads Latin-1), and a NUL
// becomes U+FFFD; no byte is ever dropped.
std::string to_valid_utf8(std::string_view bytes);

// Text in the charset `iconv_charset` (an iconv name) as UTF-8; bytes that
// do not convert under it, or no charset, are read as to_valid_utf8 reads
// them.
std::string decode_text(std::string_view bytes, const char* iconv_charset);

// Every line end ("\r\n", lone "\r") becomes "\n".
std::string unix_newlines(std::string_view text);
// Every line end becomes "\r\n".
std::string crlf_newlines(std::string_view text);

// One line of header text: line breaks and other control characters become
// spaces, so a value can never start a header of its own.
std::string single_line(std::string text);

}  // namespace mailstore
