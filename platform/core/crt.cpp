/*
 * Wide-string functions for 16-bit WCHAR text and its conversion to and from code page 1252, one
 * unit to one byte.
 */
#include "ce/crt.h"

#include "ce/internal/codepage.h"
#include "ce/internal/diag.h"
#include "ce/internal/u16.h"

size_t wcslen(const WCHAR* text) {
    return ce::u16len(text);
}

const WCHAR* wcsrchr(const WCHAR* text, WCHAR c) {
    const WCHAR* last = nullptr;
    for (const WCHAR* p = text;; ++p) {
        // Compared before the end test, so searching for 0 finds the terminator instead of
        // returning null.
        if (*p == c) last = p;
        if (*p == 0) return last;
    }
}

WCHAR* wcsrchr(WCHAR* text, WCHAR c) {
    return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(text), c));
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a < *b ? -1 : *a > *b ? 1 : 0;
}

size_t wcstombs(char* dest, const WCHAR* src, size_t max) {
    ce::diag::Call call{"wcstombs", {{"text", src}, {"max", static_cast<uint64_t>(max)}}};
    return call.number<size_t>(static_cast<size_t>(-1), [&] {
        size_t n = 0;
        // Without a destination, max is ignored and the whole text is counted.
        for (; src[n] && (!dest || n < max); ++n) {
            unsigned char byte;
            if (!ce::utf16_to_cp1252(src[n], byte)) byte = ce::kCp1252Default;
            if (dest) dest[n] = static_cast<char>(byte);
        }
        // The terminator is written if there is room and is not counted: "abc" with max 4 is
        // terminated, with max 3 it is not, and both return 3.
        if (dest && n < max) dest[n] = 0;
        return n;
    });
}

size_t mbstowcs(WCHAR* dest, const char* src, size_t max) {
    size_t n = 0;
    for (; src[n] && (!dest || n < max); ++n)
        if (dest) dest[n] = ce::cp1252_to_utf16(static_cast<unsigned char>(src[n]));
    if (dest && n < max) dest[n] = 0;
    return n;
}
