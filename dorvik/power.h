// One value of the battery status.
#pragma once

#include <cstdint>

namespace dorvik {
// The field of the power status that `selector` names.
int32_t power_status_value(int32_t selector);
}  // namespace dorvik
