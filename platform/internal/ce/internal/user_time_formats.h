// The user's date and time formats, from the locale the environment names.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "ce/internal/time_text.h"
#include "ce/types.h"

namespace ce {

// A loaded locale, shared by the calls that use it.
class TimeLocale;
// One of its patterns.
struct LocalePattern;

// The LC_TIME part of the user's locale as the environment names it when the
// object is made (LC_ALL, then LC_TIME, then LANG, as the C library resolves
// them; LOCPATH too), so a change shows at the next call. A locale that
// cannot be loaded gives the C locale.
class UserTimeFormats {
  public:
    // Throws std::bad_alloc when not even the C locale can be had.
    UserTimeFormats();

    // The short date of valid date fields.
    TimeText short_date(const SYSTEMTIME& date) const;
    // The time of valid time fields, shaped by the TIME_ flags of ce/nls.h.
    TimeText time(const SYSTEMTIME& time, DWORD flags) const;

  private:
    // `pattern` applied to the date fields of `time`, or to its time fields.
    TimeText apply(const LocalePattern& pattern, const SYSTEMTIME& time, bool with_date) const;
    std::u16string apply_strftime(const std::string& pattern, const struct tm& fields) const;

    std::shared_ptr<const TimeLocale> locale_;
};

}  // namespace ce
