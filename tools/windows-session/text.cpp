#include <cstdio>

#include "session.h"

namespace session {

Text wide(const std::string& text) {
    Text out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        uint32_t code = extra ? lead & (0x3Fu >> extra) : lead;
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += 1 + static_cast<size_t>(extra);
        if (code >= 0x10000) {
            out += static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<WCHAR>(code);
        }
    }
    return out;
}

std::string narrow(const WCHAR* text, size_t length) {
    std::string out;
    auto unit = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint16_t>(text[i])); };
    for (size_t i = 0; i < length; ++i) {
        uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::string utf8_name(const std::filesystem::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string native_path(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    std::string linux_path = path;
    for (char& c : linux_path)
        if (c == '\\') c = '/';
    return linux_path;
#endif
}

}  // namespace session
