#include "power.h"

namespace dorvik {
int32_t power_status_value(int32_t) { return 0; }
}  // namespace dorvik
