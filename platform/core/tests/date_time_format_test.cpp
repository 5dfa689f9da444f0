/*
 * Checks the texts that GetDateFormatW and GetTimeFormatW make for the user's locale, which comes
 * from the environment. The fixture gives each test a known starting environment; a test then sets
 * the locale or zone variables it needs before it formats, because the calls are expected to
 * follow the variables as they stand. `formatted` drives either call through its size and fill
 * steps. Expected texts come from tables or from the C library, through `strftime_text` or a
 * direct strftime. The later tests turn to the calls' contract: flags, buffer sizes, rejected
 * arguments and a null time.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <optional>
#include <string>

#include "ce/errors.h"
#include "ce/internal/u16.h"
#include "ce/nls.h"
#include "ce/time.h"
#include "scoped_environment.h"
#include "time_fields.h"

namespace {

using ce::testing::fields;
using Formatter = int(WINAPI*)(LCID, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int);

// The text a format call gives through the platform's two-step protocol
// (ask for the size, then fill), in UTF-8; "error N" when it fails.
std::string formatted(Formatter format, const SYSTEMTIME* time, DWORD flags = 0) {
    // Cleared first, so that the number in "error N" cannot be left over from an earlier call.
    SetLastError(0);
    int needed = format(LOCALE_USER_DEFAULT, flags, time, nullptr, nullptr, 0);
    if (needed <= 0) return "error " + std::to_string(GetLastError());
    // Filled with 'Z' so that the terminator checked below must have been written by the call. The
    // size includes it: "13:05:09" needs 9 units, and pop_back then leaves 8.
    std::u16string text(size_t(needed), u'Z');
    int written = format(LOCALE_USER_DEFAULT, flags, time, nullptr, text.data(), needed);
    EXPECT_EQ(written, needed);
    EXPECT_EQ(text.back(), u'\0') << "the terminator is counted";
    text.pop_back();
    return ce::to_utf8(text);
}

std::string date_text(const SYSTEMTIME& time) {
    return formatted(GetDateFormatW, &time);
}
std::string time_text(const SYSTEMTIME& time, DWORD flags = 0) {
    return formatted(GetTimeFormatW, &time, flags);
}

// Every test starts from the C locale with the test locales (en_US.UTF-8,
// de_DE.UTF-8, el_GR.ISO-8859-7, ja_JP.UTF-8, cs_CZ.UTF-8) within reach, in
// UTC.
class UserFormats : public ::testing::Test {
  protected:
    void SetUp() override {
        env_.set("LOCPATH", CE_TEST_LOCALES);
        // The machine's own settings must not reach the tests. LC_ALL matters above all, as it
        // would outrank the LANG that some tests set.
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) env_.set(name, std::nullopt);
        env_.set("TZ", "UTC0");
    }
    ce::testing::ScopedEnvironment env_;
};

// The message date as the mail library builds it: the delivery time (UTC)
// taken to local time, then the short date, a space and the time.
TEST_F(UserFormats, MessageDateReadsAsTheWallClockShowedIt) {
    // The cases sit on both sides of the clock changes. In the US zone 06:59:59 UTC on 10 March is
    // 01:59:59, and one second later the clock shows 03:00:00. In Central Europe 00:30 and 01:30
    // UTC on 27 October both read 02:30. Two more cases cross the year's end, one in each
    // direction.
    struct Case {
        const char* locale;
        const char* zone;
        SYSTEMTIME utc;
        std::string text;
    } cases[] = {
        {"en_US.UTF-8", ce::testing::kUsEastern, fields(2024, 7, 4, 17, 30, 5),
         "07/04/2024 01:30:05 PM"},
        {"en_US.UTF-8", ce::testing::kUsEastern, fields(2024, 3, 10, 6, 59, 59),
         "03/10/2024 01:59:59 AM"},
        {"en_US.UTF-8", ce::testing::kUsEastern, fields(2024, 3, 10, 7), "03/10/2024 03:00:00 AM"},
        {"en_US.UTF-8", ce::testing::kUsEastern, fields(2024, 11, 3, 5, 59, 59),
         "11/03/2024 01:59:59 AM"},
        {"en_US.UTF-8", ce::testing::kUsEastern, fields(2024, 11, 3, 6), "11/03/2024 01:00:00 AM"},
        {"de_DE.UTF-8", ce::testing::kCentralEurope, fields(2024, 3, 31, 0, 59, 59),
         "31.03.2024 01:59:59"},
        {"de_DE.UTF-8", ce::testing::kCentralEurope, fields(2024, 3, 31, 1), "31.03.2024 03:00:00"},
        {"de_DE.UTF-8", ce::testing::kCentralEurope, fields(2024, 10, 27, 0, 30),
         "27.10.2024 02:30:00"},
        {"de_DE.UTF-8", ce::testing::kCentralEurope, fields(2024, 10, 27, 1, 30),
         "27.10.2024 02:30:00"},
        {"en_US.UTF-8", ce::testing::kCentralEurope, fields(2024, 12, 31, 23, 30),
         "01/01/2025 12:30:00 AM"},
        {"de_DE.UTF-8", ce::testing::kUsEastern, fields(2025, 1, 1, 3), "31.12.2024 22:00:00"},
    };
    for (const Case& c : cases) {
        // LANG is enough here because SetUp has unset LC_ALL and LC_TIME, which come before it.
        env_.set("LANG", c.locale);
        env_.set("TZ", c.zone);
        FILETIME utc{}, local{};
        SYSTEMTIME shown{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &utc));
        // The offset must be the one in force at the instant converted, not today's: the table has
        // summer and winter dates for the same zone, so a single offset would fail some of them
        // whenever the test runs.
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        ASSERT_TRUE(FileTimeToSystemTime(&local, &shown));
        EXPECT_EQ(date_text(shown) + " " + time_text(shown), c.text)
            << c.locale << ", " << c.zone << ", " << ce::testing::show(c.utc) << " UTC";
    }
}

// The first variable that is set and not empty decides, even if its locale cannot be loaded: with
// LC_TIME "xx_XX" and a German LANG the result is the C locale's "03/31/24", not "31.03.2024".
TEST_F(UserFormats, LocaleComesFromLcAllThenLcTimeThenLang) {
    using Var = std::optional<std::string>;
    // An empty pair of braces means the variable is unset, while "" sets it to an empty text; the
    // cases tell the two apart.
    struct Case {
        Var lc_all, lc_time, lang;
        std::string date, time;
        const char* why;
    } cases[] = {
        {{}, {}, {}, "03/31/24", "13:05:09", "nothing set: the C locale"},
        {{}, {}, "de_DE.UTF-8", "31.03.2024", "13:05:09", "LANG"},
        {{}, "en_US.UTF-8", "de_DE.UTF-8", "03/31/2024", "01:05:09 PM", "LC_TIME before LANG"},
        {"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "31.03.2024", "13:05:09",
         "LC_ALL before all"},
        {"", "de_DE.UTF-8", {}, "31.03.2024", "13:05:09", "an empty LC_ALL counts as unset"},
        {{},
         {},
         "el_GR.ISO-8859-7",
         "31/03/2024",
         "01:05:09 \u03bc\u03bc",
         "a locale not in UTF-8"},
        {{}, {}, "xx_XX.UTF-8", "03/31/24", "13:05:09", "an unknown locale: the C locale"},
        {{}, "xx_XX", "de_DE.UTF-8", "03/31/24", "13:05:09", "an unknown LC_TIME hides LANG"},
        {{}, {}, "../de_DE.UTF-8", "03/31/24", "13:05:09", "a name is not a path"},
    };
    // Day 31 cannot be mistaken for a month, and hour 13 shows whether a 12-hour or a 24-hour
    // clock was used.
    SYSTEMTIME time = fields(2024, 3, 31, 13, 5, 9);
    for (const Case& c : cases) {
        // All three are set in each round, so nothing remains from the case before.
        env_.set("LC_ALL", c.lc_all);
        env_.set("LC_TIME", c.lc_time);
        env_.set("LANG", c.lang);
        EXPECT_EQ(date_text(time), c.date) << c.why;
        EXPECT_EQ(time_text(time), c.time) << c.why;
    }
}

// The C library's own text for a locale's format, in UTF-8.
std::string strftime_text(const char* locale_name, nl_item format, const SYSTEMTIME& time) {
    // The locale object is used only through the _l functions, so the process's own locale stays
    // as it was. A failure here or below returns a message instead of a text, which then shows up
    // in the failed comparison.
    locale_t locale = newlocale(LC_ALL_MASK, locale_name, nullptr);
    if (!locale) return "no locale " + std::string(locale_name);
    struct tm fields {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is 124 and 2. The weekday
    // and the day of the year stay 0, so this suits only formats that show neither.
    fields.tm_year = time.wYear - 1900;
    fields.tm_mon = time.wMonth - 1;
    fields.tm_mday = time.wDay;
    fields.tm_hour = time.wHour;
    fields.tm_min = time.wMinute;
    fields.tm_sec = time.wSecond;
    char bytes[256];
    size_t size = strftime_l(bytes, sizeof bytes, nl_langinfo_l(format, locale), &fields, locale);
    // The codeset name belongs to the locale, so the converter is opened before the locale is
    // freed.
    iconv_t to_utf8 = iconv_open("UTF-8", nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    if (to_utf8 == reinterpret_cast<iconv_t>(-1)) return "no converter";
    // Four times the size of `bytes`: a character takes at least one byte there and at most four
    // in UTF-8.
    char utf8[1024];
    // iconv advances the pointers it is given, so it gets copies; afterwards `out` marks the end
    // of the converted text.
    char* in = bytes;
    char* out = utf8;
    size_t in_left = size, out_left = sizeof utf8;
    const size_t converted = iconv(to_utf8, &in, &in_left, &out, &out_left);
    iconv_close(to_utf8);
    if (converted == size_t(-1)) return "not convertible";
    return std::string(utf8, out);
}

// Every locale's short date and time read as the C library writes them,
// across the hours a 12-hour clock turns at and the years' whole range.
TEST_F(UserFormats, TextsAreTheCLibrarysForEveryLocale) {
    // Years 1601 and 30827 are the ends of the range. The hours 0, 1, 11, 12, 13 and 23 catch a
    // wrong 12-hour value or day-half marker, and days and months of one and two digits catch
    // wrong padding.
    const SYSTEMTIME times[] = {
        fields(1601, 1, 1),           fields(1999, 12, 9, 0, 59, 59),
        fields(2000, 1, 10, 1, 5, 9), fields(2024, 3, 31, 11, 59, 59),
        fields(2024, 7, 4, 12),       fields(2024, 7, 4, 12, 30, 45),
        fields(2024, 9, 30, 13, 5),   fields(30827, 12, 31, 23, 59, 59),
    };
    for (const char* locale :
         {"C", "en_US.UTF-8", "de_DE.UTF-8", "el_GR.ISO-8859-7", "ja_JP.UTF-8", "cs_CZ.UTF-8"}) {
        // LC_ALL outranks the other variables, so it alone selects the locale.
        env_.set("LC_ALL", locale);
        for (const SYSTEMTIME& time : times) {
            EXPECT_EQ(date_text(time), strftime_text(locale, D_FMT, time))
                << locale << ", " << ce::testing::show(time);
            EXPECT_EQ(time_text(time), strftime_text(locale, T_FMT, time))
                << locale << ", " << ce::testing::show(time);
        }
    }
}

TEST_F(UserFormats, TimeFlagsShapeTheLocalesTimeFormat) {
    // A flag removes a part together with its separator: "01:05:09 PM" becomes "01:05 PM" without
    // seconds and "01 PM" without minutes. Dropping the marker keeps the 12-hour value, 01, while
    // forcing 24 hours gives 13 and drops the marker too. A flag with nothing to remove, such as
    // TIME_NOTIMEMARKER in German, changes nothing.
    struct Case {
        const char* locale;
        DWORD flags;
        std::string time;
    } cases[] = {
        {"en_US.UTF-8", LOCALE_NOUSEROVERRIDE, "01:05:09 PM"},
        {"en_US.UTF-8", TIME_NOSECONDS, "01:05 PM"},
        {"en_US.UTF-8", TIME_NOMINUTESORSECONDS, "01 PM"},
        {"en_US.UTF-8", TIME_NOTIMEMARKER, "01:05:09"},
        {"en_US.UTF-8", TIME_FORCE24HOURFORMAT, "13:05:09"},
        {"en_US.UTF-8", TIME_FORCE24HOURFORMAT | TIME_NOSECONDS, "13:05"},
        {"de_DE.UTF-8", TIME_NOSECONDS, "13:05"},
        {"de_DE.UTF-8", TIME_NOTIMEMARKER, "13:05:09"},
        {"C", TIME_NOMINUTESORSECONDS, "13"},
    };
    SYSTEMTIME time = fields(2024, 3, 31, 13, 5, 9);
    for (const Case& c : cases) {
        env_.set("LC_ALL", c.locale);
        EXPECT_EQ(time_text(time, c.flags), c.time) << c.locale << " flags " << c.flags;
    }
}

// Both calls share the buffer protocol; the C locale writes "03/31/24" and
// "13:05:09", 9 characters with the terminator.
TEST_F(UserFormats, BufferProtocol) {
    struct Call {
        const char* name;
        Formatter format;
        std::u16string text;
    } calls[] = {{"GetDateFormatW", GetDateFormatW, u"03/31/24"},
                 {"GetTimeFormatW", GetTimeFormatW, u"13:05:09"}};
    // Either a null buffer or a room of 0 asks for the size, so a null buffer with room 64 still
    // gives 9. A room of 8 would hold the characters but not the terminator, and fails.
    struct Case {
        const char* why;
        bool with_buffer;
        int room;
        int result;
        DWORD error;  // 0: success
    } cases[] = {
        {"no buffer, no room: the size", false, 0, 9, 0},
        {"no buffer with room: the size", false, 64, 9, 0},
        {"a buffer, no room: the size", true, 0, 9, 0},
        {"exact room", true, 9, 9, 0},
        {"ample room", true, 64, 9, 0},
        {"one short", true, 8, 0, ERROR_INSUFFICIENT_BUFFER},
        {"negative room", true, -1, 0, ERROR_INVALID_PARAMETER},
    };
    SYSTEMTIME time = fields(2024, 3, 31, 13, 5, 9);
    for (const Call& call : calls) {
        for (const Case& c : cases) {
            WCHAR buffer[64];
            // The filler shows whether a call that should write nothing touched the buffer.
            std::fill(std::begin(buffer), std::end(buffer), u'Z');
            SetLastError(0);
            int result = call.format(LOCALE_USER_DEFAULT, 0, &time, nullptr,
                                     c.with_buffer ? buffer : nullptr, c.room);
            EXPECT_EQ(result, c.result) << call.name << ": " << c.why;
            EXPECT_EQ(GetLastError(), c.error) << call.name << ": " << c.why;
            bool filled = c.with_buffer && c.room > 0 && c.error == 0;
            // A filled buffer is compared over 9 units, terminator included; otherwise only the
            // first unit is checked, and it must still be 'Z'.
            EXPECT_EQ(std::u16string(buffer, filled ? 9 : 1), filled ? call.text + u'\0' : u"Z")
                << call.name << ": " << c.why;
        }
    }
}

TEST_F(UserFormats, BadRequestsFailClearly) {
    SYSTEMTIME good = fields(2024, 3, 31, 13, 5, 9);
    // Changes a copy of the valid time, so that such a case has just one thing wrong with it.
    auto with = [&](auto change) {
        SYSTEMTIME t = good;
        change(t);
        return t;
    };
    // Each call checks only the fields it shows: hour 99 does not trouble the date, nor month 13
    // the time. The date must exist in the calendar, so February 30 fails even in a leap year. Of
    // the locale numbers, the user and system defaults are accepted and specific ones refused.
    struct Case {
        const char* why;
        Formatter format;
        LCID locale;
        DWORD flags;
        SYSTEMTIME time;
        const WCHAR* picture;
        DWORD error;  // 0: the call succeeds
    } cases[] = {
        {"month 13", GetDateFormatW, LOCALE_USER_DEFAULT, 0,
         with([](SYSTEMTIME& t) { t.wMonth = 13; }), nullptr, ERROR_INVALID_PARAMETER},
        {"day 0", GetDateFormatW, LOCALE_USER_DEFAULT, 0, with([](SYSTEMTIME& t) { t.wDay = 0; }),
         nullptr, ERROR_INVALID_PARAMETER},
        {"February 30", GetDateFormatW, LOCALE_USER_DEFAULT, 0, fields(2024, 2, 30), nullptr,
         ERROR_INVALID_PARAMETER},
        {"year 1600", GetDateFormatW, LOCALE_USER_DEFAULT, 0, fields(1600, 1, 1), nullptr,
         ERROR_INVALID_PARAMETER},
        {"the date ignores the time fields", GetDateFormatW, LOCALE_USER_DEFAULT, 0,
         with([](SYSTEMTIME& t) { t.wHour = 99; }), nullptr, 0},
        {"hour 24", GetTimeFormatW, LOCALE_USER_DEFAULT, 0,
         with([](SYSTEMTIME& t) { t.wHour = 24; }), nullptr, ERROR_INVALID_PARAMETER},
        {"second 60", GetTimeFormatW, LOCALE_USER_DEFAULT, 0,
         with([](SYSTEMTIME& t) { t.wSecond = 60; }), nullptr, ERROR_INVALID_PARAMETER},
        {"millisecond 1000", GetTimeFormatW, LOCALE_USER_DEFAULT, 0,
         with([](SYSTEMTIME& t) { t.wMilliseconds = 1000; }), nullptr, ERROR_INVALID_PARAMETER},
        {"the time ignores the date fields", GetTimeFormatW, LOCALE_USER_DEFAULT, 0,
         with([](SYSTEMTIME& t) { t.wMonth = 13; }), nullptr, 0},
        {"the system locale is the user's", GetDateFormatW, LOCALE_SYSTEM_DEFAULT, 0, good, nullptr,
         0},
        {"a named locale", GetDateFormatW, 0x0409, 0, good, nullptr, ERROR_INVALID_PARAMETER},
        {"a named locale", GetTimeFormatW, 0x0407, 0, good, nullptr, ERROR_INVALID_PARAMETER},
        {"the long date", GetDateFormatW, LOCALE_USER_DEFAULT, 2, good, nullptr,
         ERROR_INVALID_FLAGS},
        {"an unknown time flag", GetTimeFormatW, LOCALE_USER_DEFAULT, 0x10, good, nullptr,
         ERROR_INVALID_FLAGS},
        {"a format picture", GetDateFormatW, LOCALE_USER_DEFAULT, 0, good, u"dd",
         ERROR_NOT_SUPPORTED},
        {"a format picture", GetTimeFormatW, LOCALE_USER_DEFAULT, 0, good, u"HH",
         ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        WCHAR buffer[64];
        SetLastError(0);
        // A room of 64 is ample for these texts, so a failure comes from the arguments and not
        // from the buffer.
        int result = c.format(c.locale, c.flags, &c.time, c.picture, buffer, 64);
        EXPECT_EQ(result > 0, c.error == 0) << c.why;
        // A successful call must leave the last error at the 0 set above.
        EXPECT_EQ(GetLastError(), c.error) << c.why;
    }
}

TEST_F(UserFormats, NoTimeMeansNow) {
    // The C locale and UTC: the expected texts come straight from the C
    // library. A second may pass between the two readings; either side of
    // it is right.
    auto expected = [](const char* pattern) {
        time_t now = ::time(nullptr);
        struct tm fields {};
        gmtime_r(&now, &fields);
        char text[32];
        strftime(text, sizeof text, pattern, &fields);
        return std::string(text);
    };
    // Readings before and after enclose the calls under test. Date and time are compared
    // separately, so midnight passing in between is covered as well.
    std::string date_before = expected("%m/%d/%y"), time_before = expected("%H:%M:%S");
    // `formatted` calls twice, and the clock may move on between the two; the size it asked for
    // still fits, because the C locale's texts are 8 characters long at any moment.
    std::string date = formatted(GetDateFormatW, nullptr),
                time = formatted(GetTimeFormatW, nullptr);
    std::string date_after = expected("%m/%d/%y"), time_after = expected("%H:%M:%S");
    EXPECT_TRUE(date == date_before || date == date_after) << date;
    EXPECT_TRUE(time == time_before || time == time_after) << time;
}

}  // namespace
