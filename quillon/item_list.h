// Lists in one text: address lists and attachment paths, their items
// separated by ";" alone.
#pragma once

#include <cstddef>
#include <vector>

#include "ce/types.h"
#include "ce/wstring.h"

namespace quillon {

// The number of ";" in a list.
size_t separator_count(ce::WStringView list);

// Splits `copy`, a working copy of a list, in place: every ";" becomes a zero
// terminator. Gives each item that is not empty, in order, as a
// zero-terminated text inside `copy`, so the items live as long as `copy`
// and no longer. Items are kept exactly as written, spaces included.
std::vector<const WCHAR*> split_items(ce::WString& copy);

}  // namespace quillon
