// Closing a handle of any kind.
#pragma once

#include "ce/types.h"

extern "C" {
// Fails with ERROR_INVALID_HANDLE for a handle that is not open.
BOOL WINAPI CloseHandle(HANDLE handle);
}
