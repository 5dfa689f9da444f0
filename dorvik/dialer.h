// Dialing a number over a serial port.
#pragma once

#include "ce/types.h"

namespace dorvik {
// Writes `number` as one line to `port`; failures are shown, not returned.
void dial(const WCHAR* number, const WCHAR* port, int32_t mode);
}  // namespace dorvik
