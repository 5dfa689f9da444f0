// UTF-16 text helpers for the layer's own use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ce {

// Length of a zero-terminated UTF-16 text; NULL has length 0.
inline size_t u16len(const char16_t* text) {
    if (!text) return 0;
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

inline std::u16string_view u16view(const char16_t* text) { return {text ? text : u"", u16len(text)}; }

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD, so the result is
// always valid UTF-8.
std::string to_utf8(std::u16string_view text);
// UTF-8 to UTF-16. Bytes that are not valid UTF-8 become U+FFFD each.
std::u16string to_utf16(std::string_view text);
// Whether the text holds an unpaired surrogate.
bool has_unpaired_surrogate(std::u16string_view text);

}  // namespace ce
