// Linux errno values as the platform's error codes.
#pragma once

#include "ce/types.h"

namespace ce {

// The platform's code for `error` (an errno value); ERROR_GEN_FAILURE for
// those without a closer match.
DWORD win32_error(int error);

// Sets the calling thread's last error from `error` (an errno value).
void set_last_errno(int error);

}  // namespace ce
