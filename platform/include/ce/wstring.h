// Strings of the platform's text, WCHAR: char16_t here, wchar_t on Windows,
// 16 bits wide both ways. Code written with these and TEXT("...") compiles
// unchanged on both systems.
#pragma once

#include <string>
#include <string_view>

#include "ce/types.h"

namespace ce {

using WString = std::basic_string<WCHAR>;
using WStringView = std::basic_string_view<WCHAR>;

}  // namespace ce
