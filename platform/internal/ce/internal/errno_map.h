// The device's error codes for what Linux calls report in errno.
#pragma once

#include "ce/types.h"

namespace ce {

// For a call on a file's path, a descriptor or a process; ERROR_GEN_FAILURE
// for an errno without a closer match.
DWORD error_from_errno(int error);
// For a folder taken as a working directory: a missing folder is a missing
// path, and a file in its place is no folder.
DWORD directory_error_from_errno(int error);

// Sets the calling thread's last error from `error` (an errno value).
void set_last_errno(int error);

}  // namespace ce
