// The calling thread's last error code.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

extern "C" {
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);
}

#endif  // _WIN32
