#include "message_date.h"

#include "ce/nls.h"
#include "ce/time.h"

namespace quillon {

namespace {

// The date and the time share one buffer of this many characters.
constexpr int kDateRoom = 256;

}  // namespace

// The time is written after the date and its space, into what is left of
// the buffer; each call's result counts the terminator it wrote, so the
// text always ends inside the buffer.
ce::WString local_date_time(const FILETIME& utc) {
    FILETIME local{};
    SYSTEMTIME fields{};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &fields)) return {};
    WCHAR buffer[kDateRoom];
    const int date =
        GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &fields, nullptr, buffer, kDateRoom);
    // Room is left for the space and at least the time's terminator.
    if (date <= 0 || date > kDateRoom - 2) return {};
    int length = date - 1;
    buffer[length++] = TEXT(' ');
    const int time = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &fields, nullptr, buffer + length,
                                    kDateRoom - length);
    if (time <= 0) return {};
    return ce::WString(buffer, static_cast<size_t>(length + time - 1));
}

}  // namespace quillon
