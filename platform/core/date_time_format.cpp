// GetDateFormatW and GetTimeFormatW: the platform's argument and buffer
// protocol around ce::UserTimeFormats.
#include <cstring>
#include <optional>
#include <string_view>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/filetime.h"
#include "ce/internal/user_time_formats.h"
#include "ce/nls.h"

namespace {

// Zero is the failure result of both calls; a successful one returns at least 1, for the
// terminator.
int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// What the two calls share in their arguments: the locale, the format
// picture (unsupported) and the room.
DWORD request_error(LCID locale, LPCWSTR format, int room) {
    // Returns the error instead of setting it. ERROR_SUCCESS is zero, so callers can test the
    // result directly in an if. The locale is judged first, then the picture, then the room.
    if (locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT)
        return ERROR_INVALID_PARAMETER;
    if (format) return ERROR_NOT_SUPPORTED;
    if (room < 0) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// The given time, or the local time now when none is given.
std::optional<SYSTEMTIME> time_or_now(const SYSTEMTIME* given) {
    // A given time is passed on as it is; the callers check its fields afterwards.
    if (given) return *given;
    // Either conversion can come back empty, and the callers turn that into
    // ERROR_INVALID_PARAMETER.
    std::optional<uint64_t> local = ce::utc_to_local(ce::now_ticks());
    return local ? ce::system_time_of(*local) : std::nullopt;
}

// The buffer protocol: no buffer or no room asks for the size; the result
// counts the terminator.
int deliver(ce::diag::Call& call, const ce::TimeText& formatted, LPWSTR buffer, int room) {
    const std::u16string_view text = formatted.view();
    call.note({"text", text});
    size_t needed = text.size() + 1;
    if (!buffer || room == 0) return static_cast<int>(needed);
    if (needed > size_t(room)) return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return static_cast<int>(needed);
}

}  // namespace

extern "C" int WINAPI GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date,
                                     LPCWSTR format, LPWSTR buffer, int room) {
    ce::diag::Call call{
        "GetDateFormatW",
        {{"locale", ce::diag::Hex{locale}}, {"flags", ce::diag::Hex{flags}}, {"room", room}}};
    return call.number<int>(0, [&] {
        if (DWORD error = request_error(locale, format, room)) return fail(error);
        // A flag outside this set fails the call instead of being ignored. LOCALE_NOUSEROVERRIDE
        // is accepted but is not passed to the formatter.
        if (flags & ~(DATE_SHORTDATE | LOCALE_NOUSEROVERRIDE)) return fail(ERROR_INVALID_FLAGS);
        std::optional<SYSTEMTIME> when = time_or_now(date);
        if (!when || !ce::date_fields_valid(*when)) return fail(ERROR_INVALID_PARAMETER);
        return deliver(call, ce::UserTimeFormats().short_date(*when), buffer, room);
    });
}

extern "C" int WINAPI GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time,
                                     LPCWSTR format, LPWSTR buffer, int room) {
    ce::diag::Call call{
        "GetTimeFormatW",
        {{"locale", ce::diag::Hex{locale}}, {"flags", ce::diag::Hex{flags}}, {"room", room}}};
    return call.number<int>(0, [&] {
        if (DWORD error = request_error(locale, format, room)) return fail(error);
        constexpr DWORD kKnown = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                                 TIME_FORCE24HOURFORMAT | LOCALE_NOUSEROVERRIDE;
        // Unlike the date call, this one hands the accepted flags on to the formatter.
        if (flags & ~kKnown) return fail(ERROR_INVALID_FLAGS);
        std::optional<SYSTEMTIME> when = time_or_now(time);
        if (!when || !ce::time_fields_valid(*when)) return fail(ERROR_INVALID_PARAMETER);
        return deliver(call, ce::UserTimeFormats().time(*when, flags), buffer, room);
    });
}
