#include "ce/internal/u16.h"
#include "session.h"

namespace session {

// WCHAR is 16 bits wide on both systems, so the layer's UTF-16 texts are
// the exports' as they stand.
Text wide(const std::string& text) {
    const std::u16string utf16 = ce::to_utf16(text);
    return Text(utf16.begin(), utf16.end());
}

std::string narrow(const WCHAR* text, size_t length) {
    return ce::to_utf8(std::u16string(text, text + length));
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
