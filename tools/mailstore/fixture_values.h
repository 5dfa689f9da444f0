// Property tags and values in the fixture's JSON form.
//
// A tag is "0x" and eight hex digits. A value's form follows the tag's type:
// string (001F) a JSON string; 32-bit integer (0003) a number; boolean
// (000B) true or false; time (0040) ISO 8601 in UTC ("2002-05-17T09:30:00Z",
// with up to seven digits of fractions of a second); binary (0102)
// {"base64": ...} or {"text": ...}, the text in Windows-1252, or, for store
// properties only, {"folder": PATH}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/prop.h"

namespace mailstore {

using Json = nlohmann::ordered_json;

// The tag, or an error text.
std::optional<ULONG> parse_tag(std::string_view text, std::string& error);
std::string format_tag(ULONG tag);

// A value of a non-binary type, or a binary in base64 or text form. The
// folder form is handled by the caller. Returns an error text, empty when
// the value was read.
std::string parse_value(ULONG tag, const Json& value, ce::mapi::store::Prop& out);

// FILETIME count (100 ns since 1601) to and from ISO 8601.
std::string format_time(int64_t filetime);
std::optional<int64_t> parse_time(std::string_view text);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

// Whether bytes read as Windows-1252 text that writes back to the same bytes
// (printable characters, tab, CR and LF).
bool is_cp1252_text(std::string_view bytes);
std::string cp1252_to_utf8(std::string_view bytes);
std::optional<std::string> utf8_to_cp1252(std::string_view text);

// JSON string literal of UTF-8 text.
std::string json_string(std::string_view utf8);

}  // namespace mailstore
