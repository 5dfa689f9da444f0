/*
 * Walks a message's header block line by line and mends the damage found there, then copies the
 * rest in one piece. One routine serves both public functions: without an output it only answers
 * whether a mend is due, with one it also builds the new bytes and the list of repairs. Both
 * therefore agree on which messages need mending.
 */
#include "header_repair.h"

#include <algorithm>

namespace mailstore {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// "Name:" with a name of printable characters other than ":" (RFC 5322).
bool is_header_line(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) { return c > ' ' && c < 0x7F; });
}

std::string_view without_line_end(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// One pass over the header block. With `out` it also writes the mended
// bytes and says what was mended; without, it only tells whether anything
// needs mending.
bool mend(std::string_view bytes, RepairedMessage* out) {
    std::string unix_lines;
    bool changed = false;
    // Each description is listed once, so NUL bytes in three header lines give one entry.
    auto note = [&](const char* repair) {
        changed = true;
        if (out &&
            std::find(out->repairs.begin(), out->repairs.end(), repair) == out->repairs.end())
            out->repairs.push_back(repair);
    };
    if (bytes.find('\n') == std::string_view::npos && bytes.find('\r') != std::string_view::npos) {
        note("lines ended in carriage returns alone");
        if (!out) return true;
        // Only bytes without any "\n" get here, so a "\r\n" pair never becomes two line ends.
        // `bytes` then views this local copy, which has to outlive the loop.
        unix_lines.assign(bytes);
        std::replace(unix_lines.begin(), unix_lines.end(), '\r', '\n');
        bytes = unix_lines;
    }

    bool header_seen = false;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t next = bytes.find('\n', at);
        const size_t end = next == std::string_view::npos ? bytes.size() : next + 1;
        std::string_view line = bytes.substr(at, end - at);
        const std::string_view text = without_line_end(line);
        if (text.empty()) break;  // the blank line: the headers end here
        if (!header_seen && is_blank(text.front())) {
            const size_t start = text.find_first_not_of(" \t");
            if (start == std::string_view::npos || !is_header_line(text.substr(start))) break;
            // Only `line` shrinks; `end` was fixed before, so "  To: a\n" writes 6 bytes and still
            // moves `at` by 8.
            line.remove_prefix(start);
            note("the first header line started with white space");
        } else if (header_seen && !is_blank(text.front()) && !is_header_line(text)) {
            note("no blank line after the headers");
            // The added blank line takes the line end of the first body line. `at` stays on that
            // line, so the append after the loop still copies it.
            if (out) out->bytes += line.ends_with("\r\n") ? "\r\n" : "\n";
            break;
        } else if (!header_seen && !is_header_line(text)) {
            break;  // no header at all: nothing to mend
        }
        header_seen = true;
        if (line.find('\0') != std::string_view::npos) {
            note("NUL bytes in the headers were dropped");
            if (out) {
                std::string copy(line);
                std::erase(copy, '\0');
                out->bytes += copy;
            }
        } else if (out) {
            out->bytes += line;
        }
        at = end;
    }
    if (out && changed) out->bytes.append(bytes.substr(at));
    return changed;
}

}  // namespace

bool needs_repair(std::string_view bytes) {
    return mend(bytes, nullptr);
}

std::optional<RepairedMessage> repair_message(std::string_view bytes) {
    RepairedMessage out;
    // Two spare bytes, for the one "\r\n" that may be added.
    out.bytes.reserve(bytes.size() + 2);
    if (!mend(bytes, &out)) return std::nullopt;
    return out;
}

}  // namespace mailstore
