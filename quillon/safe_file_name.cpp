#include "safe_file_name.h"

#include <algorithm>

namespace quillon {

namespace {

bool ends_component(char16_t c) {
    return c == u'\\' || c == u'/' || c == u':';
}

bool is_control(char16_t c) {
    return c < 0x20 || c == 0x7F;
}

}  // namespace

std::u16string safe_file_name(std::u16string_view name) {
    const auto last = std::find_if(name.rbegin(), name.rend(), ends_component);
    std::u16string plain(last.base(), name.end());
    std::replace_if(plain.begin(), plain.end(), is_control, u'_');
    if (plain.find_first_not_of(u'.') == std::u16string::npos) return u"attachment";
    return plain;
}

}  // namespace quillon
