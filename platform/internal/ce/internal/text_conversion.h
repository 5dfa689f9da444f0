// Conversion of whole texts between UTF-16 and the 8-bit encodings the layer
// knows (the ANSI code page, Windows-1252, and UTF-8), into a caller's
// buffer of fixed room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ce {

// What a conversion did. The whole text is always converted: `needed`
// counts every output unit, also those past the room, so a count-only run
// (no buffer) and a run into a buffer that is too small both learn the size.
struct Conversion {
    uint64_t needed = 0;
    bool used_default = false;  // a character had no byte and became the default
    bool invalid = false;       // an unpaired surrogate, or bytes that are not UTF-8
};

// UTF-16 to Windows-1252, one byte per UTF-16 unit: a unit without a byte
// (a surrogate included) becomes `default_byte`. `out` may be NULL to count.
Conversion utf16_to_cp1252(std::u16string_view text, char default_byte, char* out, size_t room);
// Windows-1252 to UTF-16: one unit per byte, every byte has one.
Conversion cp1252_to_utf16(std::string_view text, char16_t* out, size_t room);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD and sets `invalid`.
Conversion utf16_to_utf8(std::u16string_view text, char* out, size_t room);
// UTF-8 to UTF-16; each byte that starts no valid sequence becomes U+FFFD
// and sets `invalid`.
Conversion utf8_to_utf16(std::string_view text, char16_t* out, size_t room);

}  // namespace ce
