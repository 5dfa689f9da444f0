// Mends the damage real mail shows in its header block, so that the parser
// reads what is there: the original bytes are kept for the MIME text, the
// mended ones are only parsed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailstore {

struct RepairedMessage {
    std::string bytes;
    std::vector<std::string> repairs;  // what was mended, in words
};

// Whether the header block needs mending: one pass over it, nothing copied.
bool needs_repair(std::string_view bytes);

// None when the header block needs no repair. Mends lines ended in carriage returns
// alone, a first header line that starts with white space, NUL bytes in
// header lines (dropped) and a missing blank line between the headers and
// the body.
std::optional<RepairedMessage> repair_message(std::string_view bytes);

}  // namespace mailstore
