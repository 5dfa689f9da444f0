/*
 * Rewrites mail addresses between a bare local part and its quoted form, and checks which
 * addresses are acceptable. The difference matters for local parts with dots in odd places, such
 * as a..b, which a header may carry only in quotes. Two tests drive this: a loose one that takes
 * dots anywhere and a strict one that does not; text that passes the first but fails the second
 * gets quoted.
 */
#include "address_text.h"

#include <cstring>

namespace mailstore {
namespace {

// The characters of a dot-atom besides the dot (RFC 5322 atext), and the
// 8-bit bytes of UTF-8 addresses (RFC 6532).
bool is_atext(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x80) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

// The loose test: ".a..b" passes, the empty text does not.
bool is_dot_atom_text(std::string_view text) {
    for (const char c : text)
        if (c != '.' && !is_atext(c)) return false;
    return !text.empty();
}

bool is_dot_atom(std::string_view text) {
    return is_dot_atom_text(text) && text.front() != '.' && text.back() != '.' &&
           text.find("..") == std::string_view::npos;
}

// The end of the quoted string, comment or literal that starts at `at`
// (one past its closing character), or the end of `text`.
size_t skip_group(std::string_view text, size_t at) {
    // Only comments nest: in "(a(b)c)" the inner parenthesis raises depth to 1, the first ")"
    // brings it back to 0, and the last makes it -1 and ends the group. A backslash hides the next
    // character.
    const char open = text[at];
    const char close = open == '"' ? '"' : open == '(' ? ')' : ']';
    int depth = 0;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (i > at && text[i] == close && --depth < 0) {
            return i + 1;
        } else if (open == '(' && i > at && text[i] == '(') {
            ++depth;
        }
    }
    return text.size();
}

// The text of a quoted string without its quotes and escapes; none when
// `quoted` is not one whole quoted string.
bool unquote(std::string_view quoted, std::string& out) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
    out.clear();
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        if (c == '"') return false;
        if (c == '\\') {
            // This backslash would escape the closing quote, so the string has no end.
            if (i + 2 >= quoted.size()) return false;
            c = quoted[++i];
        }
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
        out += c;
    }
    return true;
}

bool is_safe_domain(std::string_view domain) {
    if (domain.starts_with('[')) {
        if (!domain.ends_with(']') || domain.size() < 3) return false;
        for (const char c : domain.substr(1, domain.size() - 2)) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u == 0x7F || c == '[' || c == ']' || c == '\\') return false;
        }
        return true;
    }
    return is_dot_atom_text(domain);
}

}  // namespace

std::optional<std::string> quote_odd_local_parts(std::string_view value) {
    std::string out;
    size_t copied = 0, i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (c == '"' || c == '(' || c == '[') {
            i = skip_group(value, i);
            continue;
        }
        if (c != '@') {
            ++i;
            continue;
        }
        // Walks back to where the local part starts. It cannot pass an earlier "@", which is not
        // atext, so start never falls below copied. In "<a..b@x>" it stops after "<", and the
        // result is "<"a..b"@x>". After a quoted local part it finds nothing, and that address
        // stays as it is.
        size_t start = i;
        while (start > 0 && (value[start - 1] == '.' || is_atext(value[start - 1]))) --start;
        const std::string_view local = value.substr(start, i - start);
        if (!local.empty() && !is_dot_atom(local)) {
            out.append(value.substr(copied, start - copied));
            out += '"';
            out.append(local);
            out += '"';
            copied = i;
        }
        ++i;
    }
    if (out.empty()) return std::nullopt;
    out.append(value.substr(copied));
    return out;
}

// Turns "a..b"@x into a..b@x, but leaves "a b"@x alone, as a space needs the quotes. The last "@"
// is the divider, since a quoted part may hold others.
std::string unquoted_address(std::string_view address) {
    const size_t at = address.rfind('@');
    std::string local;
    if (at == std::string_view::npos || !unquote(address.substr(0, at), local) ||
        !is_dot_atom_text(local))
        return std::string(address);
    return local + std::string(address.substr(at));
}

bool is_safe_address(std::string_view address) {
    const size_t at = address.rfind('@');
    const std::string_view local = address.substr(0, at);
    std::string text;
    const bool local_ok = is_dot_atom_text(local) || unquote(local, text);
    // With no "@", substr took the whole address as the local part, so all of it has been checked.
    if (at == std::string_view::npos) return local_ok;  // a local name, such as "root"
    return local_ok && is_safe_domain(address.substr(at + 1));
}

std::string header_address(std::string_view address) {
    const size_t at = address.rfind('@');
    const std::string_view local = address.substr(0, at);
    if (!is_dot_atom_text(local) || is_dot_atom(local)) return std::string(address);
    return "\"" + std::string(local) + "\"" + std::string(address.substr(local.size()));
}

}  // namespace mailstore
