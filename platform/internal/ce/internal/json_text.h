// JSON string literals, as the trace and the tools write them.
#pragma once

#include <string>
#include <string_view>

namespace ce {

// Appends `text` (UTF-8, passed through as it is) as a JSON string literal:
// quotes, backslashes and control characters escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace ce
