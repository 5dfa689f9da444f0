// OLE Automation strings.
//
// A BSTR points at UTF-16 text that is preceded by its length in bytes (a
// 32-bit count) and followed by a zero character. The pointer handed out
// is the text's, so a BSTR reads as an ordinary zero-terminated string.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

extern "C" {
// Copies a zero-terminated text; NULL gives NULL.
BSTR WINAPI SysAllocString(LPCOLESTR text);
// Copies `length` characters (or leaves them zero when `text` is NULL).
BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length);
// Copies `bytes` bytes (or leaves them zero when `text` is NULL).
BSTR WINAPI SysAllocStringByteLen(LPCSTR text, UINT bytes);
// Frees a BSTR; NULL is harmless.
void WINAPI SysFreeString(BSTR text);
UINT WINAPI SysStringLen(BSTR text);
UINT WINAPI SysStringByteLen(BSTR text);
}

#endif  // _WIN32
