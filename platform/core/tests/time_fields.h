// SYSTEMTIME and FILETIME helpers for the time tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ce/types.h"

namespace ce::testing {

// POSIX notation, where the sign counts west of Greenwich: CET-1 is UTC+1. Week 5 means the last
// Sunday, so summer time runs from March's last to October's last.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";

// Values are cast without a check, so tests can build invalid dates; the weekday stays 0.
inline SYSTEMTIME fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int milliseconds = 0) {
    auto w = [](int v) { return static_cast<WORD>(v); };
    return {w(year), w(month), 0, w(day), w(hour), w(minute), w(second), w(milliseconds)};
}

inline FILETIME filetime(uint64_t ticks) {
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

inline uint64_t ticks(const FILETIME& time) {
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// "2024-03-31 01:00:00.000" and, with the weekday, " w0" (Sunday) after it.
inline std::string show(const SYSTEMTIME& t, bool weekday = false) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth,
                  t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    std::string out = text;
    if (weekday) out += " w" + std::to_string(t.wDayOfWeek);
    return out;
}

}  // namespace ce::testing
