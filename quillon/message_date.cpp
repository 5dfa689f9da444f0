#include "message_date.h"

#include "ce/nls.h"
#include "ce/time.h"

namespace quillon {

// The time is written after the date and its space, into what is left of
// the buffer; each call's result counts the terminator it wrote, so the
// text always ends inside the buffer.
ce::WStringView local_date_time(const FILETIME& utc, std::span<WCHAR, kDateRoom> room) {
    constexpr int kRoom = static_cast<int>(kDateRoom);
    FILETIME local{};
    SYSTEMTIME fields{};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &fields)) return {};
    WCHAR* buffer = room.data();
    const int date =
        GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &fields, nullptr, buffer, kRoom);
    // Room is left for the space and at least the time's terminator.
    if (date <= 0 || date > kRoom - 2) return {};
    int length = date - 1;
    buffer[length++] = TEXT(' ');
    const int time =
        GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &fields, nullptr, buffer + length, kRoom - length);
    if (time <= 0) return {};
    return ce::WStringView(buffer, static_cast<size_t>(length + time - 1));
}

}  // namespace quillon
