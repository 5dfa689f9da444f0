// The device's ANSI code page, Windows-1252.
#pragma once

#include <cstdint>

namespace ce {

// The character that a byte stands for. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 control of the
// same value, as the platform maps them.
char16_t cp1252_to_utf16(unsigned char byte);

// The byte for a character; false when the code page has none.
bool utf16_to_cp1252(char16_t c, unsigned char& byte);

// What stands in for a character the code page cannot represent.
constexpr unsigned char kCp1252Default = '?';

}  // namespace ce
