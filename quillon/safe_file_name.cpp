#include "safe_file_name.h"

#include <algorithm>

namespace quillon {

namespace {

// An extension longer than this is no extension: it is shortened with the
// rest of the name.
constexpr size_t kMaxExtensionBytes = 32;

bool ends_component(WCHAR c) {
    return c == TEXT('\\') || c == TEXT('/') || c == TEXT(':');
}

bool is_control(WCHAR c) {
    return c < 0x20 || c == 0x7F;
}

bool is_high_surrogate(WCHAR c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(WCHAR c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Unpaired surrogates have no UTF-8 form, so no file can be named with one.
void replace_unpaired_surrogates(ce::WString& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1]))
            ++i;
        else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i]))
            text[i] = TEXT('\uFFFD');
    }
}

// The UTF-8 length of text without unpaired surrogates.
size_t utf8_bytes(ce::WStringView text) {
    size_t bytes = 0;
    for (const WCHAR c : text) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : is_low_surrogate(c) ? 1 : 3;
    return bytes;
}

// The name split before its last ".", when that dot is not its first
// character and what follows is short enough to be an extension.
std::pair<ce::WStringView, ce::WStringView> split_extension(ce::WStringView name) {
    const size_t dot = name.rfind(TEXT('.'));
    if (dot == ce::WStringView::npos || dot == 0 ||
        utf8_bytes(name.substr(dot)) > kMaxExtensionBytes)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// `stem` shortened, never inside a surrogate pair, so that it and `tail`
// together fit in kMaxFileNameBytes.
ce::WString fit(ce::WStringView stem, ce::WStringView tail) {
    const size_t room = kMaxFileNameBytes - utf8_bytes(tail);
    ce::WString out(stem);
    size_t bytes = utf8_bytes(out);
    while (bytes > room) {
        const size_t cut = out.size() >= 2 && is_low_surrogate(out.back()) ? 2 : 1;
        bytes -= utf8_bytes(ce::WStringView(out).substr(out.size() - cut));
        out.resize(out.size() - cut);
    }
    return out.append(tail);
}

}  // namespace

ce::WString safe_file_name(ce::WStringView name) {
    const auto last = std::find_if(name.rbegin(), name.rend(), ends_component);
    ce::WString plain(last.base(), name.end());
    std::replace_if(plain.begin(), plain.end(), is_control, TEXT('_'));
    replace_unpaired_surrogates(plain);
    if (plain.find_first_not_of(TEXT('.')) == ce::WString::npos) return TEXT("attachment");
    const auto [stem, extension] = split_extension(plain);
    return fit(stem, extension);
}

ce::WString numbered_file_name(ce::WStringView safe_name, int n) {
    const auto [stem, extension] = split_extension(safe_name);
    const std::string number = "-" + std::to_string(n);
    ce::WString tail(number.begin(), number.end());
    return fit(stem, tail.append(extension));
}

}  // namespace quillon
