/*
 * Checks the conversions between FILETIME ticks, SYSTEMTIME fields and local time, using known
 * instants, runs of consecutive days, inputs that must be refused and zones set through TZ. Ticks
 * are steps of 100 ns counted from 1601-01-01. A local time is again a tick count, so the tests
 * that check a local clock reading split it with FileTimeToSystemTime and rely on that conversion
 * being right. Checks of a failure clear the last error before the call, so that a code left by an
 * earlier call cannot pass for the expected one.
 */
#include "ce/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ce/errors.h"
#include "scoped_environment.h"
#include "time_fields.h"

namespace {

using ce::testing::fields;
using ce::testing::filetime;
using ce::testing::show;
using ce::testing::ticks;

// The largest value of a signed 64-bit integer, and the last time the conversions accept; it falls
// on 30828-09-14 at 02:48:05.477.
constexpr uint64_t kMaxTime = 0x7FFFFFFFFFFFFFFF;

TEST(Time, FileTimeToSystemTimeAndBack) {
    struct Case {
        uint64_t ticks;
        std::string fields;  // with the weekday, 0 for Sunday
    } cases[] = {
        {0, "1601-01-01 00:00:00.000 w1"},
        {10'000'000, "1601-01-01 00:00:01.000 w1"},
        {94'405'824'000'000'000, "1900-03-01 00:00:00.000 w4"},
        {116'444'735'999'990'000, "1969-12-31 23:59:59.999 w3"},
        {116'444'736'000'000'000, "1970-01-01 00:00:00.000 w4"},
        {125'963'012'967'890'000, "2000-02-29 12:34:56.789 w2"},
        {133'563'204'000'000'000, "2024-03-31 01:00:00.000 w0"},
        {2'650'467'743'999'990'000, "9999-12-31 23:59:59.999 w5"},
        {kMaxTime, "30828-09-14 02:48:05.477 w4"},
    };
    for (const Case& c : cases) {
        FILETIME in = filetime(c.ticks);
        SYSTEMTIME out{};
        ASSERT_TRUE(FileTimeToSystemTime(&in, &out)) << c.fields;
        EXPECT_EQ(show(out, true), c.fields);

        // Back again; the ticks below a millisecond are not in the fields.
        out.wDayOfWeek = 6;
        // The weekday 6 just written is wrong for every row, so a correct result shows that the
        // conversion back ignores that field.
        FILETIME back{};
        // Only the last row is skipped: its ticks convert to fields, but SystemTimeToFileTime
        // takes no year past 30827.
        if (out.wYear > 30827) continue;
        ASSERT_TRUE(SystemTimeToFileTime(&out, &back)) << c.fields;
        EXPECT_EQ(ticks(back), c.ticks - c.ticks % 10'000) << c.fields;
    }
}

// Day after day, through a whole 400-year cycle of leap years from the first
// day and through the last years up to the last time: each day's fields
// follow the day before's, and go back to the same ticks.
TEST(Time, EachDayFollowsTheDayBefore) {
    constexpr uint64_t kTicksPerDay = 86'400ULL * 10'000'000;
    // 13:05:09 is 47,109 seconds, or 471,090,000,000 ticks. A time other than midnight shows that
    // the day and the time of day are split correctly.
    constexpr uint64_t kTimeOfDay = (13 * 3600 + 5 * 60 + 9) * 10'000'000ULL;
    const auto is_leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    // This calendar is worked out apart from the functions under test: February has 29 days in
    // 2000, which 400 divides, but 28 in 1900.
    const auto month_length = [&](int y, int m) {
        constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && is_leap(y) ? 29 : kLengths[m - 1];
    };
    // 400 years have 400 * 365 + 97 = 146,097 days, and 400 more lead into the next cycle. The
    // second run stops before day kMaxTime / kTicksPerDay, because that day ends for FILETIME at
    // 02:48:05 and its 13:05:09 would be out of range.
    struct Run {
        uint64_t first_day;
        uint64_t days;
    } runs[] = {
        {0, 146'097 + 400},
        {kMaxTime / kTicksPerDay - 3000, 3000},
    };
    for (const Run& run : runs) {
        // Empty until the first day of the run has been converted. That day has nothing to follow,
        // so day 0 is compared with a fixed text and the second run's first day only serves as the
        // start.
        SYSTEMTIME before{};
        for (uint64_t day = run.first_day; day < run.first_day + run.days; ++day) {
            const uint64_t time = day * kTicksPerDay + kTimeOfDay;
            FILETIME in = filetime(time), back{};
            SYSTEMTIME out{};
            ASSERT_TRUE(FileTimeToSystemTime(&in, &out)) << day;
            if (day == 0) {
                ASSERT_EQ(show(out, true), "1601-01-01 13:05:09.000 w1");
            } else if (day != run.first_day) {
                // After Friday 1999-12-31 both flags are true, so the next day must be 2000-01-01
                // with weekday 6, and the day after that wraps to weekday 0. After 2000-02-28
                // neither is true, as that February has 29 days.
                const bool month_end = before.wDay == month_length(before.wYear, before.wMonth);
                const bool year_end = month_end && before.wMonth == 12;
                SYSTEMTIME next = fields(before.wYear + (year_end ? 1 : 0),
                                         year_end ? 1 : before.wMonth + (month_end ? 1 : 0),
                                         month_end ? 1 : before.wDay + 1, 13, 5, 9);
                next.wDayOfWeek = static_cast<WORD>((before.wDayOfWeek + 1) % 7);
                ASSERT_EQ(show(out, true), show(next, true)) << "after " << show(before, true);
            }
            // Must come before the skip below: the days of 30828 do not go back to ticks, but each
            // is still compared with the day before it.
            before = out;
            // The fields' range ends with 30827, before the ticks' does.
            if (out.wYear > 30827) continue;
            ASSERT_TRUE(SystemTimeToFileTime(&out, &back)) << show(out);
            ASSERT_EQ(ticks(back), time) << show(out);
        }
    }
}

TEST(Time, TimesOutsideTheRangeFailWithInvalidParameter) {
    // Both values have the top bit set, the first being the smallest that does.
    for (uint64_t value : {kMaxTime + 1, uint64_t{UINT64_MAX}}) {
        FILETIME in = filetime(value);
        SYSTEMTIME out{};
        SetLastError(0);
        EXPECT_FALSE(FileTimeToSystemTime(&in, &out)) << value;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // Each row breaks one limit and keeps its other fields valid, so the refusal can only come
    // from that limit. The year 30828 is refused here from its first day, although ticks reach
    // into September of it.
    struct Case {
        SYSTEMTIME fields;
        const char* why;
    } cases[] = {
        {fields(1600, 12, 31), "before 1601"},
        {fields(30828, 1, 1), "past 30827"},
        {fields(2024, 0, 1), "month 0"},
        {fields(2024, 13, 1), "month 13"},
        {fields(2024, 1, 0), "day 0"},
        {fields(2023, 2, 29), "no leap year"},
        {fields(1900, 2, 29), "a century that is no leap year"},
        {fields(2024, 2, 30), "past February's end"},
        {fields(2024, 4, 31), "April has 30 days"},
        {fields(2024, 1, 1, 24), "hour 24"},
        {fields(2024, 1, 1, 0, 60), "minute 60"},
        {fields(2024, 1, 1, 0, 0, 60), "second 60"},
        {fields(2024, 1, 1, 0, 0, 0, 1000), "millisecond 1000"},
    };
    for (const Case& c : cases) {
        FILETIME out{};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&c.fields, &out)) << c.why;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.why;
    }
    SYSTEMTIME leap = fields(2000, 2, 29);
    FILETIME out{};
    EXPECT_TRUE(SystemTimeToFileTime(&leap, &out)) << "a century that is a leap year";
}

TEST(Time, NullPointersFailWithInvalidParameter) {
    // Valid values for the argument that is not null, so that a failure can only be due to the
    // null one.
    FILETIME time = filetime(0);
    SYSTEMTIME st = fields(2024, 1, 1);
    struct Case {
        const char* call;
        std::function<BOOL()> run;
    } cases[] = {
        {"FileTimeToSystemTime(NULL, out)", [&] { return FileTimeToSystemTime(nullptr, &st); }},
        {"FileTimeToSystemTime(in, NULL)", [&] { return FileTimeToSystemTime(&time, nullptr); }},
        {"SystemTimeToFileTime(NULL, out)", [&] { return SystemTimeToFileTime(nullptr, &time); }},
        {"SystemTimeToFileTime(in, NULL)", [&] { return SystemTimeToFileTime(&st, nullptr); }},
        {"FileTimeToLocalFileTime(NULL, out)",
         [&] { return FileTimeToLocalFileTime(nullptr, &time); }},
        {"FileTimeToLocalFileTime(in, NULL)",
         [&] { return FileTimeToLocalFileTime(&time, nullptr); }},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.run()) << c.call;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.call;
    }
}

// The offset applied is the one in force at the instant converted, on both
// sides of each change, whatever the season is today; and TZ is read again
// at each call.
TEST(Time, LocalTimeTakesTheOffsetInForceAtThatInstant) {
    // The rows stand in pairs around a change of offset. In Central Europe 00:59:59.999 UTC on
    // 2024-03-31 is still one hour behind local time, and from 01:00 UTC it is two, so local time
    // jumps from 01:59:59.999 to 03:00. In October the hour from 02:00 comes twice, and only the
    // UTC instant tells which one is meant.
    struct Case {
        const char* zone;
        SYSTEMTIME utc;
        std::string local;
    } cases[] = {
        {ce::testing::kCentralEurope, fields(2024, 1, 15, 12), "2024-01-15 13:00:00.000"},
        {ce::testing::kCentralEurope, fields(2024, 3, 31, 0, 59, 59, 999),
         "2024-03-31 01:59:59.999"},
        {ce::testing::kCentralEurope, fields(2024, 3, 31, 1, 0, 0, 123), "2024-03-31 03:00:00.123"},
        {ce::testing::kCentralEurope, fields(2024, 10, 27, 0, 59, 59), "2024-10-27 02:59:59.000"},
        {ce::testing::kCentralEurope, fields(2024, 10, 27, 1), "2024-10-27 02:00:00.000"},
        {ce::testing::kCentralEurope, fields(1969, 12, 31, 23, 30), "1970-01-01 00:30:00.000"},
        {ce::testing::kCentralEurope, fields(1601, 1, 1), "1601-01-01 01:00:00.000"},
        {ce::testing::kUsEastern, fields(2024, 3, 10, 6, 59, 59), "2024-03-10 01:59:59.000"},
        {ce::testing::kUsEastern, fields(2024, 3, 10, 7), "2024-03-10 03:00:00.000"},
        {ce::testing::kUsEastern, fields(2024, 11, 3, 5, 59, 59), "2024-11-03 01:59:59.000"},
        {ce::testing::kUsEastern, fields(2024, 11, 3, 6), "2024-11-03 01:00:00.000"},
        {ce::testing::kUsEastern, fields(1900, 1, 1, 5), "1900-01-01 00:00:00.000"},
        {ce::testing::kUsEastern, fields(9999, 7, 1, 12), "9999-07-01 08:00:00.000"},
        {"UTC0", fields(2024, 7, 1, 12), "2024-07-01 12:00:00.000"},
    };
    ce::testing::ScopedEnvironment env;
    for (const Case& c : cases) {
        env.set("TZ", c.zone);
        FILETIME utc{}, local{};
        // This step does not depend on TZ; only the next call applies the zone, and the fields
        // read from its result are the local clock.
        ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &utc)) << show(c.utc);
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local)) << c.zone << " " << show(c.utc);
        SYSTEMTIME out{};
        ASSERT_TRUE(FileTimeToSystemTime(&local, &out));
        EXPECT_EQ(show(out), c.local) << c.zone << " " << show(c.utc);
    }
}

// The local time of 2024-07-01 12:00 UTC as the C library gives it in the
// zone the environment names now.
std::string c_library_local_noon() {
    // localtime_r need not read TZ again by itself, so without this call it could still use the
    // zone of an earlier step.
    tzset();
    time_t noon = 1'719'835'200;
    struct tm local {};
    localtime_r(&noon, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.000", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// However the environment changes, the next call converts in the zone TZ
// names then: TZ replaced in place or through putenv, set back to a text it
// had before, unset, added at the environment's end, or moved down when a
// variable before it goes.
TEST(Time, EachChangeOfTzIsSeenByTheNextCall) {
    // putenv puts this very array into the environment instead of a copy, so it must be writable
    // and outlive the test; a local array would leave a dangling entry.
    static char put_utc[] = "TZ=UTC0";
    ce::testing::ScopedEnvironment env;
    // The steps build on each other and must stay in this order: each starts from the environment
    // the one before it left. Noon UTC tells the zones apart, being 14:00 in Central Europe, 08:00
    // in US Eastern and 12:00 in UTC0.
    struct Step {
        const char* why;
        std::function<void()> change;
        const char* local;  // NULL: the C library's local time, TZ unset
    } steps[] = {
        {"set", [&] { env.set("TZ", ce::testing::kCentralEurope); }, "2024-07-01 14:00:00.000"},
        {"replaced", [&] { env.set("TZ", ce::testing::kUsEastern); }, "2024-07-01 08:00:00.000"},
        {"replaced through putenv", [] { putenv(put_utc); }, "2024-07-01 12:00:00.000"},
        {"set back to an earlier text", [&] { env.set("TZ", ce::testing::kCentralEurope); },
         "2024-07-01 14:00:00.000"},
        {"replaced after another variable was added",
         [&] {
             // Stays set while TZ is unset and added again, which puts TZ behind it; removing it
             // later then moves TZ without changing its text.
             env.set("CE_TEST_BEFORE_TZ", "1");
             env.set("TZ", ce::testing::kUsEastern);
         },
         "2024-07-01 08:00:00.000"},
        {"unset", [&] { env.set("TZ", std::nullopt); }, nullptr},
        {"added at the end", [&] { env.set("TZ", ce::testing::kCentralEurope); },
         "2024-07-01 14:00:00.000"},
        {"moved down, unchanged", [&] { env.set("CE_TEST_BEFORE_TZ", std::nullopt); },
         "2024-07-01 14:00:00.000"},
        {"replaced where it moved to", [&] { env.set("TZ", "UTC0"); }, "2024-07-01 12:00:00.000"},
    };
    SYSTEMTIME noon = fields(2024, 7, 1, 12);
    FILETIME utc{};
    ASSERT_TRUE(SystemTimeToFileTime(&noon, &utc));
    for (const Step& step : steps) {
        step.change();
        FILETIME local{};
        SYSTEMTIME out{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local)) << step.why;
        ASSERT_TRUE(FileTimeToSystemTime(&local, &out));
        // The C library is asked only after the conversion is done, so the tzset in that helper
        // cannot have made the conversion see the change.
        EXPECT_EQ(show(out), step.local ? step.local : c_library_local_noon()) << step.why;
    }
}

TEST(Time, LocalTimeOutsideTheRangeFails) {
    // West of Greenwich the offset is subtracted, so tick 0 would fall below zero while the last
    // instant still fits; east of it the offset is added and takes the last instant past kMaxTime.
    struct Case {
        const char* zone;
        uint64_t utc;
        bool ok;
        const char* why;
    } cases[] = {
        {ce::testing::kUsEastern, 0, false, "the first instant, west of Greenwich"},
        {ce::testing::kUsEastern, kMaxTime, true, "the last instant, west of Greenwich"},
        {ce::testing::kCentralEurope, kMaxTime, false, "the last instant, east of Greenwich"},
        {ce::testing::kCentralEurope, kMaxTime + 1, false, "past the last instant"},
        {ce::testing::kCentralEurope, UINT64_MAX, false, "the largest FILETIME"},
    };
    ce::testing::ScopedEnvironment env;
    for (const Case& c : cases) {
        env.set("TZ", c.zone);
        FILETIME utc = filetime(c.utc), local = filetime(1);
        SetLastError(0);
        EXPECT_EQ(FileTimeToLocalFileTime(&utc, &local), c.ok ? TRUE : FALSE) << c.why;
        if (c.ok) {
            // The one row that succeeds lies in September, when US Eastern is on summer time, so
            // the offset is four hours, or 144,000,000,000 ticks, and not the five of winter.
            EXPECT_EQ(ticks(local), c.utc - 4 * 3600 * 10'000'000ULL) << c.why;
        } else {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.why;
        }
    }
}

}  // namespace
