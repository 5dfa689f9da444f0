// Text between the store's UTF-8 and Windows' UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ce::mapi::store::host {

// Measures with the first call and converts with the second, as the two lengths differ: "é" is two
// bytes but one UTF-16 unit. The size is passed, so the result counts no terminator; empty text
// gives length 0 and an empty string.
inline std::wstring wide(std::string_view bytes) {
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), length);
    return text;
}

// The same two steps the other way; a surrogate without its partner becomes U+FFFD, as no flag
// asks for an error.
inline std::string utf8(std::wstring_view text) {
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace ce::mapi::store::host
