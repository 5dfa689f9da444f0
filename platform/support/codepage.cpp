#include "ce/internal/codepage.h"

namespace ce {
namespace {

// 0x80-0x9F, the only range where Windows-1252 differs from Latin-1, eight
// code points a row.
// clang-format off
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

}  // namespace

// Byte 0x80 gives 0x20AC from the table, while 0xE9 is passed on as 0x00E9.
char16_t cp1252_to_utf16(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char16_t{byte};
}

bool utf16_to_cp1252(char16_t c, unsigned char& byte) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        byte = static_cast<unsigned char>(c);
        return true;
    }
    // The index found is the offset from 0x80, so 0x201C at index 19 gives 0x93. A character
    // outside the table, even 0x0080, returns false and leaves byte untouched.
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

}  // namespace ce
