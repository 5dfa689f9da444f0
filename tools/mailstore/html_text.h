// A readable plain-text rendering of an HTML body, for messages that carry
// no plain text: tags are dropped, entities decoded, white space collapsed,
// and blocks kept apart by line and paragraph breaks.
#pragma once

#include <string>
#include <string_view>

namespace mailstore {

// `html` and the result are UTF-8; lines end in "\n".
std::string html_to_text(std::string_view html);

}  // namespace mailstore
