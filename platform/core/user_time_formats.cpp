#include "ce/user_time_formats.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <time.h>

#include <stdlib.h>

#include <cstring>
#include <mutex>
#include <new>

#include "ce/filetime.h"
#include "ce/nls.h"
#include "ce/time_pattern.h"
#include "ce/u16.h"

namespace ce {
namespace {

// The formats of the C (POSIX) locale.
constexpr std::string_view kCDateFormat = "%m/%d/%y";
constexpr std::string_view kCTimeFormat = "%H:%M:%S";
constexpr std::string_view kCAmPmFormat = "%I:%M:%S %p";

// strftime says "too small" and "empty" alike (0); past this size the text
// is taken as empty, as no date or time is this long.
constexpr size_t kMaxFormattedBytes = 4096;

class Iconv {
  public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid()) iconv_close(handle_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

  private:
    iconv_t handle_;
};

bool is_utf8_compatible(const char* codeset) {
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

// Text in a locale's own character set, in UTF-16. A byte the set does not
// know becomes U+FFFD.
std::u16string decode(std::string_view bytes, const char* codeset) {
    if (is_utf8_compatible(codeset)) return to_utf16(bytes);
    Iconv converter("UTF-8", codeset);
    if (!converter.valid()) return to_utf16(bytes);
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

// The variables that decide which locale the C library loads, as one text.
std::string locale_environment() {
    std::string key;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG", "LOCPATH"}) {
        const char* value = getenv(name);
        key += value ? '=' : '-';
        if (value) key += value;
        key += '\0';
    }
    return key;
}

struct tm fields_of(const SYSTEMTIME& time, bool with_date) {
    struct tm fields {};
    // A time without its date is written on 1970-01-01, a Thursday.
    fields.tm_year = with_date ? time.wYear - 1900 : 70;
    fields.tm_mon = with_date ? time.wMonth - 1 : 0;
    fields.tm_mday = with_date ? time.wDay : 1;
    fields.tm_wday = with_date ? day_of_week(time) : 4;
    fields.tm_hour = with_date ? 0 : time.wHour;
    fields.tm_min = with_date ? 0 : time.wMinute;
    fields.tm_sec = with_date ? 0 : time.wSecond;
    fields.tm_zone = "";
    return fields;
}

}  // namespace

class TimeLocale {
  public:
    // The locale the environment names, or the C locale.
    TimeLocale() : locale_(newlocale(LC_TIME_MASK, "", nullptr)) {
        if (!locale_) locale_ = newlocale(LC_ALL_MASK, "C", nullptr);
        if (!locale_) throw std::bad_alloc();
    }
    ~TimeLocale() { freelocale(locale_); }
    TimeLocale(const TimeLocale&) = delete;
    TimeLocale& operator=(const TimeLocale&) = delete;

    locale_t get() const { return locale_; }

  private:
    locale_t locale_;
};

namespace {

// The user's locale is loaded again only when the variables that name it
// change: a load looks up files, and the C library's newlocale leaks its
// copy of LOCPATH each time. Invariant: `locale` was loaded under
// `environment`, or is empty before the first call.
struct LocaleCache {
    std::mutex lock;
    std::string environment;
    std::shared_ptr<const TimeLocale> locale;
};

std::shared_ptr<const TimeLocale> current_locale() {
    static LocaleCache* cache =
        new LocaleCache;  // never destroyed: calls may come from other destructors
    std::string environment = locale_environment();
    std::lock_guard guard(cache->lock);
    if (!cache->locale || cache->environment != environment) {
        cache->locale = std::make_shared<const TimeLocale>();
        cache->environment = std::move(environment);
    }
    return cache->locale;
}

}  // namespace

UserTimeFormats::UserTimeFormats() : locale_(current_locale()) {}

locale_t UserTimeFormats::locale() const {
    return locale_->get();
}

std::u16string UserTimeFormats::short_date(const SYSTEMTIME& date) const {
    return apply(std::string(format(D_FMT)), fields_of(date, true));
}

std::u16string UserTimeFormats::time(const SYSTEMTIME& time, DWORD flags) const {
    TimePattern pattern(format(T_FMT));
    pattern.expand(format(T_FMT), format(T_FMT_AMPM));
    if (flags & TIME_NOMINUTESORSECONDS) pattern.remove("MS");
    if (flags & TIME_NOSECONDS) pattern.remove("S");
    if (flags & TIME_FORCE24HOURFORMAT) {
        pattern.replace('I', 'H');
        pattern.replace('l', 'k');
    }
    if (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) pattern.remove("pP");
    return apply(pattern.text(), fields_of(time, false));
}

std::string_view UserTimeFormats::format(nl_item item) const {
    const char* value = nl_langinfo_l(item, locale());
    if (value && *value) return value;
    return item == D_FMT ? kCDateFormat : item == T_FMT ? kCTimeFormat : kCAmPmFormat;
}

std::u16string UserTimeFormats::apply(const std::string& pattern, const struct tm& fields) const {
    std::string bytes;
    for (size_t size = 128;; size *= 2) {
        bytes.resize(size);
        size_t n = strftime_l(bytes.data(), size, pattern.c_str(), &fields, locale());
        if (n > 0 || size >= kMaxFormattedBytes) {
            bytes.resize(n);
            break;
        }
    }
    return decode(bytes, nl_langinfo_l(_NL_TIME_CODESET, locale()));
}

}  // namespace ce
