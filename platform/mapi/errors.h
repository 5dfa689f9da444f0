// The texts of the result codes, as GetLastError gives them.
#pragma once

#include <string>

#include "ce/mapi.h"

namespace ce::mapi {

// A description in plain English of every code this library returns, and
// "Unknown error 0x........" for any other code.
std::u16string describe(HRESULT result);

// GetLastError of the session, tables and property objects: a MAPIERROR
// block whose strings hang on it (MAPIAllocateMore).
HRESULT make_last_error(HRESULT result, ULONG flags, LPMAPIERROR* error);

}  // namespace ce::mapi
