// A message's delivery time as the user reads it.
#pragma once

#include <span>

#include "ce/types.h"
#include "ce/wstring.h"

namespace quillon {

// The date and the time share one buffer of this many characters.
inline constexpr size_t kDateRoom = 256;

// The user locale's short date, one space and its time, of a UTC time shown
// in the user's time zone, written into `room`; empty when the time cannot
// be converted or formatted.
ce::WStringView local_date_time(const FILETIME& utc, std::span<WCHAR, kDateRoom> room);

}  // namespace quillon
