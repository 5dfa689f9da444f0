// The length of a file.
#pragma once

#include "ce/types.h"

namespace dorvik {
// The low 32 bits of the length, or -1 when the file cannot be opened.
int32_t file_length(const WCHAR* path);
}  // namespace dorvik
