#include "dialer.h"

namespace dorvik {
void dial(const WCHAR*, const WCHAR*, int32_t) {}
}  // namespace dorvik
