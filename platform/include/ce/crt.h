// The device's C runtime functions on its 16-bit wide characters.
//
// The device's wchar_t is 16 bits wide; Linux's is 32. These overloads take
// the device's WCHAR, so a call on UTF-16 text never reaches the C library's
// 32-bit functions. Multibyte text is in the device's ANSI code page
// (Windows-1252).
#pragma once

#include <cstddef>

#include "ce/types.h"

#ifdef _WIN32
// On Windows the C runtime's headers declare all of this.
#include <cstdlib>
#include <cwchar>
#else
size_t wcslen(const WCHAR* text);
const WCHAR* wcsrchr(const WCHAR* text, WCHAR c);
WCHAR* wcsrchr(WCHAR* text, WCHAR c);
int wcscmp(const WCHAR* a, const WCHAR* b);

// Converts up to `max` bytes' worth of wide text; a character the code page
// cannot represent becomes "?". Stops after the zero character, which is
// copied when there is room. Returns the bytes written without the zero;
// with `dest` NULL, the bytes the whole text needs. The device's runtime
// gives (size_t)-1 for a text it cannot convert; this one never fails by
// itself, but a planned fault ("wcstombs#N=CODE") gives (size_t)-1 and
// writes nothing.
size_t wcstombs(char* dest, const WCHAR* src, size_t max);
// The reverse: up to `max` wide characters from code page text.
size_t mbstowcs(WCHAR* dest, const char* src, size_t max);

#endif  // _WIN32
