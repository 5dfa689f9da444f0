#include "ce/internal/user_time_formats.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <time.h>

#include <stdlib.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "ce/internal/environment_entries.h"
#include "ce/internal/filetime.h"
#include "ce/internal/plain_time_pattern.h"
#include "ce/internal/time_pattern.h"
#include "ce/internal/u16.h"
#include "ce/nls.h"
#include "ce/unique_resource.h"

namespace ce {
namespace {

// The formats of the C (POSIX) locale.
constexpr std::string_view kCDateFormat = "%m/%d/%y";
constexpr std::string_view kCTimeFormat = "%H:%M:%S";
constexpr std::string_view kCAmPmFormat = "%I:%M:%S %p";

// strftime says "too small" and "empty" alike (0); past this size the text
// is taken as empty, as no date or time is this long.
constexpr size_t kMaxFormattedBytes = 4096;

struct IconvTraits {
    static iconv_t empty() noexcept { return reinterpret_cast<iconv_t>(-1); }
    static void release(iconv_t converter) noexcept { iconv_close(converter); }
};
using UniqueIconv = UniqueResource<IconvTraits>;

struct LocaleTraits {
    static locale_t empty() noexcept { return locale_t{}; }
    static void release(locale_t locale) noexcept { freelocale(locale); }
};
using UniqueLocale = UniqueResource<LocaleTraits>;

bool is_utf8_compatible(const char* codeset) {
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

// Text in a locale's own character set, in UTF-16. A byte the set does not
// know becomes U+FFFD.
std::u16string decode(std::string_view bytes, const char* codeset) {
    if (is_utf8_compatible(codeset)) return to_utf16(bytes);
    UniqueIconv converter(iconv_open("UTF-8", codeset));
    if (!converter) return to_utf16(bytes);
    // No character set the C library knows takes more than 4 UTF-8 bytes
    // per byte, and a replacement takes 3.
    std::string utf8(bytes.size() * 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* out = utf8.data();
    size_t out_left = utf8.size();
    while (in_left > 0 && iconv(converter.get(), &in, &in_left, &out, &out_left) == size_t(-1)) {
        char replacement[4];
        size_t n = encode_utf8(kReplacementCharacter, replacement);
        if (errno == E2BIG || out_left < n) break;
        ++in, --in_left;
        std::memcpy(out, replacement, n);
        out += n, out_left -= n;
    }
    utf8.resize(static_cast<size_t>(out - utf8.data()));
    return to_utf16(utf8);
}

// The variables that decide which locale the C library loads, as they
// stood at one moment; compared with the environment without copying it.
class LocaleEnvironment {
  public:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_TIME", "LANG", "LOCPATH"};

    LocaleEnvironment() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            const char* value = getenv(kNames[i]);
            values_[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }

    // Only when the entries differ are the variables looked up.
    bool is_current() {
        if (entries_.unchanged()) return true;
        for (size_t i = 0; i < std::size(kNames); ++i) {
            const char* value = getenv(kNames[i]);
            if (value ? !values_[i] || *values_[i] != value : values_[i].has_value()) return false;
        }
        entries_ = EnvironmentEntries();
        return true;
    }

  private:
    EnvironmentEntries entries_;
    std::optional<std::string> values_[std::size(kNames)];
};

// The weekday is left to the caller: only strftime writes it, and it costs
// a day count.
struct tm fields_of(const SYSTEMTIME& time, bool with_date) {
    struct tm fields {};
    // A time without its date is written on 1970-01-01.
    fields.tm_year = with_date ? time.wYear - 1900 : 70;
    fields.tm_mon = with_date ? time.wMonth - 1 : 0;
    fields.tm_mday = with_date ? time.wDay : 1;
    fields.tm_hour = with_date ? 0 : time.wHour;
    fields.tm_min = with_date ? 0 : time.wMinute;
    fields.tm_sec = with_date ? 0 : time.wSecond;
    fields.tm_zone = "";
    return fields;
}

// A format of the locale; one that the locale leaves empty gives the C
// locale's, so that every locale can write every time.
std::string_view format_of(locale_t locale, nl_item item) {
    const char* value = nl_langinfo_l(item, locale);
    if (value && *value) return value;
    return item == D_FMT ? kCDateFormat : item == T_FMT ? kCTimeFormat : kCAmPmFormat;
}

// The flags that shape a time pattern, and how many patterns they make.
constexpr DWORD kPatternFlags =
    TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT;
static_assert(kPatternFlags == 0xF);

TimePattern pattern_of_time(locale_t locale, DWORD flags) {
    TimePattern pattern(format_of(locale, T_FMT));
    pattern.expand(format_of(locale, T_FMT), format_of(locale, T_FMT_AMPM));
    if (flags & TIME_NOMINUTESORSECONDS) pattern.remove("MS");
    if (flags & TIME_NOSECONDS) pattern.remove("S");
    if (flags & TIME_FORCE24HOURFORMAT) {
        pattern.replace('I', 'H');
        pattern.replace('l', 'k');
    }
    if (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) pattern.remove("pP");
    return pattern;
}

// The locale the environment names, or the C locale.
UniqueLocale user_or_c_locale() {
    UniqueLocale locale(newlocale(LC_TIME_MASK, "", nullptr));
    if (!locale) locale.reset(newlocale(LC_ALL_MASK, "C", nullptr));
    if (!locale) throw std::bad_alloc();
    return locale;
}

}  // namespace

// A pattern of the locale, and its plain form when it has one.
struct LocalePattern {
    LocalePattern(const TimePattern& pattern, locale_t locale, const char* codeset)
        : text(pattern.text()),
          plain(PlainTimePattern::of(
              pattern, nl_langinfo_l(AM_STR, locale), nl_langinfo_l(PM_STR, locale),
              [codeset](std::string_view bytes) { return decode(bytes, codeset); })) {}

    std::string text;
    std::optional<PlainTimePattern> plain;
};

// A loaded locale with the patterns made from its formats, made once per
// load since every date and time written uses them.
class TimeLocale {
  public:
    TimeLocale()
        : locale_(user_or_c_locale()),
          codeset_(nl_langinfo_l(_NL_TIME_CODESET, locale_.get())),
          date_pattern_(TimePattern(format_of(locale_.get(), D_FMT)), locale_.get(), codeset()) {
        for (DWORD flags = 0; flags <= kPatternFlags; ++flags)
            time_patterns_.emplace_back(pattern_of_time(locale_.get(), flags), locale_.get(),
                                        codeset());
    }

    locale_t get() const { return locale_.get(); }
    const LocalePattern& date_pattern() const { return date_pattern_; }
    const LocalePattern& time_pattern(DWORD flags) const {
        return time_patterns_[flags & kPatternFlags];
    }
    const char* codeset() const { return codeset_.c_str(); }

  private:
    // In this order: each is made from the ones before it.
    UniqueLocale locale_;
    std::string codeset_;
    LocalePattern date_pattern_;
    // One a combination of kPatternFlags, indexed by it.
    std::vector<LocalePattern> time_patterns_;
};

namespace {

// The user's locale is loaded again only when the variables that name it
// change: a load looks up files, and the C library's newlocale leaks its
// copy of LOCPATH each time. Invariant: `locale` was loaded under
// `environment`, or is empty before the first call.
struct LocaleCache {
    std::mutex lock;
    std::optional<LocaleEnvironment> environment;
    std::shared_ptr<const TimeLocale> locale;
};

std::shared_ptr<const TimeLocale> current_locale() {
    static LocaleCache* cache =
        new LocaleCache;  // never destroyed: calls may come from other destructors
    std::lock_guard guard(cache->lock);
    if (!cache->locale || !cache->environment->is_current()) {
        cache->environment.emplace();
        cache->locale = std::make_shared<const TimeLocale>();
    }
    return cache->locale;
}

}  // namespace

UserTimeFormats::UserTimeFormats() : locale_(current_locale()) {}

TimeText UserTimeFormats::short_date(const SYSTEMTIME& date) const {
    return apply(locale_->date_pattern(), date, true);
}

TimeText UserTimeFormats::time(const SYSTEMTIME& time, DWORD flags) const {
    return apply(locale_->time_pattern(flags), time, false);
}

TimeText UserTimeFormats::apply(const LocalePattern& pattern, const SYSTEMTIME& time,
                                bool with_date) const {
    struct tm fields = fields_of(time, with_date);
    if (pattern.plain) return pattern.plain->apply(fields);
    // 1970-01-01 was a Thursday.
    fields.tm_wday = with_date ? day_of_week(time) : 4;
    return TimeText(apply_strftime(pattern.text, fields));
}

std::u16string UserTimeFormats::apply_strftime(const std::string& pattern,
                                               const struct tm& fields) const {
    char small[128];
    size_t n = strftime_l(small, sizeof small, pattern.c_str(), &fields, locale_->get());
    if (n > 0) return decode({small, n}, locale_->codeset());
    std::string bytes;
    for (size_t size = 2 * sizeof small; size <= kMaxFormattedBytes; size *= 2) {
        bytes.resize(size);
        n = strftime_l(bytes.data(), size, pattern.c_str(), &fields, locale_->get());
        if (n > 0) break;
    }
    bytes.resize(n);
    return decode(bytes, locale_->codeset());
}

}  // namespace ce
