#include "file_length.h"

namespace dorvik {
int32_t file_length(const WCHAR*) { return -1; }
}  // namespace dorvik
