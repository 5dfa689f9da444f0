// Time conversion: FILETIME (100-ns ticks since 1601-01-01) and SYSTEMTIME.
//
// The platform takes FILETIME values up to 0x7FFFFFFFFFFFFFFF (the year
// 30828) as times; larger values, and SYSTEMTIME fields that name no time
// from 1601 to 30827, fail with ERROR_INVALID_PARAMETER.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

extern "C" {
// The local time of a UTC time, in the zone that TZ names at the call. The
// offset is the one in force at that instant, summer time included, so a
// message's date reads as the clock on the wall showed it then. Fails when
// the local time falls outside the range above.
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
// Calendar fields of a time, wDayOfWeek included.
BOOL WINAPI FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME fields);
// The reverse; wDayOfWeek is not read.
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* fields, LPFILETIME time);
}

#endif  // _WIN32
