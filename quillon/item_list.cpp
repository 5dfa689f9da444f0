/*
 * Counts and cuts semicolon lists in one pass each, without copying the items.
 */
#include "item_list.h"

#include <algorithm>

namespace quillon {

size_t separator_count(ce::WStringView list) {
    return static_cast<size_t>(std::count(list.begin(), list.end(), TEXT(';')));
}

std::vector<const WCHAR*> split_items(ce::WString& copy) {
    std::vector<const WCHAR*> items;
    size_t start = 0;
    // The string's own terminator ends the last item.
    for (size_t i = 0; i <= copy.size(); ++i) {
        if (i < copy.size() && copy[i] != TEXT(';')) continue;
        if (i < copy.size()) copy[i] = TEXT('\0');
        // In "a;;b" the items start at 0 and 3; at i = 2 start is also 2, so nothing is added.
        if (i > start) items.push_back(copy.c_str() + start);
        start = i + 1;
    }
    return items;
}

}  // namespace quillon
