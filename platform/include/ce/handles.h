// Closing a handle of any kind.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

extern "C" {
// Fails with ERROR_INVALID_HANDLE for a handle that is not open.
BOOL WINAPI CloseHandle(HANDLE handle);
}

#endif  // _WIN32
