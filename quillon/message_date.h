// A message's delivery time as the user reads it.
#pragma once

#include "ce/types.h"
#include "ce/wstring.h"

namespace quillon {

// The user locale's short date, one space and its time, of a UTC time shown
// in the user's time zone; empty when the time cannot be converted or
// formatted.
ce::WString local_date_time(const FILETIME& utc);

}  // namespace quillon
