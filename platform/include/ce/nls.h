// National language support: code-page conversion and the user's date and
// time formats.
//
// Code pages. The device's ANSI code page is Windows-1252; CP_ACP and 1252
// name it. CP_UTF8 names UTF-8. Other code pages fail with
// ERROR_INVALID_PARAMETER.
//
// Lengths and rooms follow the platform's protocol:
//  - an input length of -1 stands for a zero-terminated text, whose
//    terminator is converted and counted too; 0 or below -1 fails with
//    ERROR_INVALID_PARAMETER, as does a NULL text;
//  - an output room of 0 asks for the size the result needs; a room above 0
//    needs a buffer, and not the input's;
//  - a result that does not fit the room fails with
//    ERROR_INSUFFICIENT_BUFFER (what was written is then undefined);
//  - success returns the units written (bytes or UTF-16 units);
//  - a result longer than INT_MAX units fails: ERROR_INVALID_PARAMETER when
//    only the size was asked, else ERROR_INSUFFICIENT_BUFFER.
// Other flags than those below fail with ERROR_INVALID_FLAGS.
//
// Locales. LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT both name the
// user's locale, which is read at each call from the environment as the C
// library resolves it (LC_ALL, then LC_TIME, then LANG); the time zone comes
// from TZ, also read at each call. A locale that cannot be loaded gives the
// formats of the C locale. Other locale identifiers fail with
// ERROR_INVALID_PARAMETER.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

using LCID = DWORD;
using LPBOOL = BOOL*;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// WideCharToMultiByte flags. Characters that Windows-1252 lacks always
// become the default character, never a look-alike, so
// WC_NO_BEST_FIT_CHARS is the only behaviour there is. WC_ERR_INVALID_CHARS
// (CP_UTF8 only) fails on an unpaired surrogate with
// ERROR_NO_UNICODE_TRANSLATION instead of writing U+FFFD.
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// MultiByteToWideChar flags. MB_PRECOMPOSED (Windows-1252 only) is what the
// conversion does anyway. MB_ERR_INVALID_CHARS fails on bytes that are not
// UTF-8 with ERROR_NO_UNICODE_TRANSLATION instead of writing U+FFFD; every
// Windows-1252 byte is valid.
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// Accepted by both format calls; the layer has no user overrides.
constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;

// GetDateFormatW flags: the short date is the only date format, and flags 0
// give it too.
constexpr DWORD DATE_SHORTDATE = 0x00000001;

// GetTimeFormatW flags, applied to the locale's time format.
constexpr DWORD TIME_NOMINUTESORSECONDS = 0x00000001;
constexpr DWORD TIME_NOSECONDS = 0x00000002;
constexpr DWORD TIME_NOTIMEMARKER = 0x00000004;
constexpr DWORD TIME_FORCE24HOURFORMAT = 0x00000008;

extern "C" {
// UTF-16 to 8-bit text. For Windows-1252, each UTF-16 unit without a byte
// (each half of a surrogate pair too) becomes the first byte of
// `default_char`, or "?" when it is NULL, and `*used_default` (when given)
// tells whether that happened. For CP_UTF8 both must be NULL.
int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int wide_length,
                               LPSTR narrow, int room, LPCSTR default_char, LPBOOL used_default);
// 8-bit text to UTF-16.
int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR narrow, int narrow_length,
                               LPWSTR wide, int room);

// The user's short date of `date` (NULL: today, local time) and the user's
// time of `time` (NULL: now). Format pictures are not supported: `format`
// must be NULL, else ERROR_NOT_SUPPORTED. The buffer protocol: a NULL
// buffer or a room of 0 returns the characters needed including the
// terminator; a room too small fails with ERROR_INSUFFICIENT_BUFFER;
// success returns the characters written including the terminator. The date
// fields (for the date) or the time fields (for the time) must form a valid
// time, else ERROR_INVALID_PARAMETER; wDayOfWeek is not read.
int WINAPI GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format,
                          LPWSTR buffer, int room);
int WINAPI GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format,
                          LPWSTR buffer, int room);
}

#endif  // _WIN32
