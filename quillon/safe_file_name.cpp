#include "safe_file_name.h"

#include <algorithm>

namespace quillon {

namespace {

// An extension longer than this is no extension: it is shortened with the
// rest of the name.
constexpr size_t kMaxExtensionBytes = 32;

bool ends_component(char16_t c) {
    return c == u'\\' || c == u'/' || c == u':';
}

bool is_control(char16_t c) {
    return c < 0x20 || c == 0x7F;
}

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Unpaired surrogates have no UTF-8 form, so no file can be named with one.
void replace_unpaired_surrogates(std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1]))
            ++i;
        else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i]))
            text[i] = u'\uFFFD';
    }
}

// The UTF-8 length of text without unpaired surrogates.
size_t utf8_bytes(std::u16string_view text) {
    size_t bytes = 0;
    for (const char16_t c : text)
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : is_low_surrogate(c) ? 1 : 3;
    return bytes;
}

// The name split before its last ".", when that dot is not its first
// character and what follows is short enough to be an extension.
std::pair<std::u16string_view, std::u16string_view> split_extension(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0 ||
        utf8_bytes(name.substr(dot)) > kMaxExtensionBytes)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// `stem` shortened, never inside a surrogate pair, so that it and `tail`
// together fit in kMaxFileNameBytes.
std::u16string fit(std::u16string_view stem, std::u16string_view tail) {
    const size_t room = kMaxFileNameBytes - utf8_bytes(tail);
    std::u16string out(stem);
    size_t bytes = utf8_bytes(out);
    while (bytes > room) {
        const size_t cut = out.size() >= 2 && is_low_surrogate(out.back()) ? 2 : 1;
        bytes -= utf8_bytes(std::u16string_view(out).substr(out.size() - cut));
        out.resize(out.size() - cut);
    }
    return out.append(tail);
}

}  // namespace

std::u16string safe_file_name(std::u16string_view name) {
    const auto last = std::find_if(name.rbegin(), name.rend(), ends_component);
    std::u16string plain(last.base(), name.end());
    std::replace_if(plain.begin(), plain.end(), is_control, u'_');
    replace_unpaired_surrogates(plain);
    if (plain.find_first_not_of(u'.') == std::u16string::npos) return u"attachment";
    const auto [stem, extension] = split_extension(plain);
    return fit(stem, extension);
}

std::u16string numbered_file_name(std::u16string_view safe_name, int n) {
    const auto [stem, extension] = split_extension(safe_name);
    const std::string number = "-" + std::to_string(n);
    std::u16string tail(number.begin(), number.end());
    return fit(stem, tail.append(extension));
}

}  // namespace quillon
