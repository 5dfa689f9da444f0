// The local heap.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

constexpr UINT LMEM_FIXED = 0x0;
constexpr UINT LMEM_ZEROINIT = 0x40;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

extern "C" {
// A block of `bytes` (a block of 0 bytes is a valid block too), zero-filled
// with LMEM_ZEROINIT. Other flags fail with ERROR_INVALID_PARAMETER; NULL with
// ERROR_NOT_ENOUGH_MEMORY when there is no room.
HLOCAL WINAPI LocalAlloc(UINT flags, UINT bytes);
// Frees a block of LocalAlloc; NULL is accepted. Returns NULL.
HLOCAL WINAPI LocalFree(HLOCAL block);
}

#endif  // _WIN32
