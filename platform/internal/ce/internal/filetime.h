// Times as the device counts them: FILETIME ticks, the calendar of
// SYSTEMTIME, and the local time zone.
//
// A FILETIME counts 100-ns ticks since 1601-01-01 00:00 UTC (or local time,
// for a local FILETIME). The platform takes the values 0 to kMaxTicks as
// times, 1601-01-01 to 30828-09-14; the calendar is the proleptic Gregorian
// one throughout.
#pragma once

#include <cstdint>
#include <optional>

#include "ce/types.h"

namespace ce {

constexpr uint64_t kMaxTicks = INT64_MAX;
constexpr uint64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01, the start of Linux's count.
constexpr int64_t kUnixEpochSeconds = 11'644'473'600;

inline uint64_t ticks_of(const FILETIME& time) {
    return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}
inline FILETIME filetime_of(uint64_t ticks) {
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The calendar fields of a time; nullopt past kMaxTicks.
std::optional<SYSTEMTIME> system_time_of(uint64_t ticks);
// The ticks of calendar fields; nullopt when the fields name no time from
// 1601 to 30827. wDayOfWeek is not read.
std::optional<uint64_t> ticks_of_system_time(const SYSTEMTIME& time);

// Whether the date fields (year 1601-30827, month, day) or the time fields
// (hour, minute, second, milliseconds) are in range.
bool date_fields_valid(const SYSTEMTIME& time);
bool time_fields_valid(const SYSTEMTIME& time);
// The day of the week of a valid date, 0 for Sunday.
int day_of_week(const SYSTEMTIME& date);

// The local time of a UTC time, in the zone that TZ names when called, by the
// offset in force at that instant: a time in summer gets the summer offset
// whatever the season now. nullopt when the zone cannot give the offset or
// the local time falls outside 0..kMaxTicks. The C library knows the offsets:
// a zone given by its rules alone (TZ="CET-1CEST,M3.5.0,M10.5.0/3") keeps
// summer time from 1970 on only, one from the zone database as far back as
// its history goes.
std::optional<uint64_t> utc_to_local(uint64_t utc_ticks);

// The time now, UTC.
uint64_t now_ticks();

}  // namespace ce
