#include "ce/internal/filetime.h"

#include <stdlib.h>
#include <time.h>

#include <mutex>
#include <optional>
#include <string>

#include "ce/internal/environment_entries.h"

namespace ce {
namespace {

constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr uint64_t kTicksPerMillisecond = 10'000;
// Days from 0000-03-01 to 1601-01-01 in the count below, which starts its
// years in March so that the leap day falls at a year's end.
constexpr int64_t kDaysTo1601 = 584'694;

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1601-01-01 of a valid date. Years run from March, so a 400-year
// era has 146097 days and each part of it a fixed length.
int64_t days_since_1601(int year, int month, int day) {
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = y / 400;
    int64_t year_of_era = y - era * 400;
    int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + day_of_era - kDaysTo1601;
}

// The date of a day count since 1601-01-01 (not negative), for valid ticks:
// fewer than 2^32 days from 0000-03-01, so that 32-bit unsigned arithmetic,
// cheaper than 64-bit signed, holds every step.
void date_of(uint32_t days, SYSTEMTIME& out) {
    static_assert(kMaxTicks / kTicksPerSecond / kSecondsPerDay + kDaysTo1601 <= UINT32_MAX);
    uint32_t z = days + static_cast<uint32_t>(kDaysTo1601);
    uint32_t era = z / 146'097;
    uint32_t day_of_era = z - era * 146'097;
    uint32_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    uint32_t month_from_march = (5 * day_of_year + 2) / 153;
    uint32_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    out.wYear = static_cast<WORD>(era * 400 + year_of_era + (month <= 2 ? 1 : 0));
    out.wMonth = static_cast<WORD>(month);
    out.wDay = static_cast<WORD>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    // 1601-01-01 was a Monday.
    out.wDayOfWeek = static_cast<WORD>((days + 1) % 7);
}

}  // namespace

std::optional<SYSTEMTIME> system_time_of(uint64_t ticks) {
    if (ticks > kMaxTicks) return std::nullopt;
    SYSTEMTIME out{};
    uint64_t seconds = ticks / kTicksPerSecond;
    date_of(static_cast<uint32_t>(seconds / kSecondsPerDay), out);
    uint64_t second_of_day = seconds % kSecondsPerDay;
    out.wHour = static_cast<WORD>(second_of_day / 3600);
    out.wMinute = static_cast<WORD>(second_of_day / 60 % 60);
    out.wSecond = static_cast<WORD>(second_of_day % 60);
    out.wMilliseconds = static_cast<WORD>(ticks / kTicksPerMillisecond % 1000);
    return out;
}

std::optional<uint64_t> ticks_of_system_time(const SYSTEMTIME& time) {
    if (!date_fields_valid(time) || !time_fields_valid(time)) return std::nullopt;
    int64_t days = days_since_1601(time.wYear, time.wMonth, time.wDay);
    int64_t seconds = days * kSecondsPerDay + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
    return static_cast<uint64_t>(seconds) * kTicksPerSecond +
           time.wMilliseconds * kTicksPerMillisecond;
}

bool date_fields_valid(const SYSTEMTIME& time) {
    return time.wYear >= kFirstYear && time.wYear <= kLastYear && time.wMonth >= 1 &&
           time.wMonth <= 12 && time.wDay >= 1 &&
           time.wDay <= days_in_month(time.wYear, time.wMonth);
}

bool time_fields_valid(const SYSTEMTIME& time) {
    return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

int day_of_week(const SYSTEMTIME& date) {
    return static_cast<int>((days_since_1601(date.wYear, date.wMonth, date.wDay) + 1) % 7);
}

namespace {

// localtime_r keeps the zone it first saw; tzset reads TZ again and checks
// the zone file, a system call. It runs when TZ's text differs from the last
// run's, and otherwise at most once a second, so that a zone file replaced
// under a running program is seen within a second. TZ is looked up only when
// the environment's entries have changed. Invariant: `tz` is TZ's text
// (nullopt: unset) at the last run, made at `checked`; `entries` are the
// environment's at the last check, when TZ was `tz`.
class ZoneWatch {
  public:
    void refresh() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        std::lock_guard guard(lock_);
        if (ran_ && now.tv_sec == checked_ && entries_.unchanged()) return;
        const char* value = getenv("TZ");
        entries_ = EnvironmentEntries();
        const bool same_zone = value ? tz_ && *tz_ == value : !tz_;
        if (ran_ && same_zone && now.tv_sec == checked_) return;
        tzset();
        tz_ = value ? std::optional<std::string>(value) : std::nullopt;
        checked_ = now.tv_sec;
        ran_ = true;
    }

  private:
    std::mutex lock_;
    bool ran_ = false;
    std::optional<std::string> tz_;
    time_t checked_ = 0;
    EnvironmentEntries entries_;
};

}  // namespace

std::optional<uint64_t> utc_to_local(uint64_t utc_ticks) {
    if (utc_ticks > kMaxTicks) return std::nullopt;
    static ZoneWatch* zone = new ZoneWatch;  // never destroyed: calls may come from destructors
    zone->refresh();
    time_t unix_time = static_cast<time_t>(utc_ticks / kTicksPerSecond) - kUnixEpochSeconds;
    struct tm local {};
    if (!localtime_r(&unix_time, &local)) return std::nullopt;
    int64_t offset = local.tm_gmtoff;
    uint64_t shift = static_cast<uint64_t>(offset < 0 ? -offset : offset) * kTicksPerSecond;
    if (offset >= 0 ? utc_ticks > kMaxTicks - shift : utc_ticks < shift) return std::nullopt;
    return offset >= 0 ? utc_ticks + shift : utc_ticks - shift;
}

uint64_t now_ticks() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec + kUnixEpochSeconds) * kTicksPerSecond +
           static_cast<uint64_t>(now.tv_nsec) / 100;
}

}  // namespace ce
