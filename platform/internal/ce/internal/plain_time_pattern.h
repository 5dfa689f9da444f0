// A time pattern written without strftime, which costs more than all the
// rest of a date's formatting: for patterns made only of literal text and
// the conversions the locales' short dates and times are made of.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ce/internal/time_pattern.h"
#include "ce/internal/time_text.h"

namespace ce {

class PlainTimePattern {
  public:
    // Text in the locale's character set, in UTF-16.
    using Decode = std::function<std::u16string(std::string_view)>;

    // Nothing when `pattern` has another conversion than %d %m %y %Y %H %I
    // %M %S %p and %%, or one with a flag, width or modifier. `am` and `pm`
    // are the locale's markers, in its character set.
    static std::optional<PlainTimePattern> of(const TimePattern& pattern, std::string_view am,
                                              std::string_view pm, const Decode& decode);

    // strftime's text for valid fields (years 1601 to 30827): two digits
    // each, the year in full, the locale's marker.
    TimeText apply(const struct tm& fields) const;

  private:
    // A conversion and the literal text before it: the text is written in
    // one step a conversion, not one a token.
    struct Part {
        std::u16string before;
        char letter;  // 0: the text at the pattern's end, without a conversion
    };
    // Writes `part` at `out`; gives the end of what it wrote.
    char16_t* put(char16_t* out, const Part& part, const struct tm& fields) const;

    std::vector<Part> parts_;
    std::u16string am_, pm_;
    size_t longest_ = 0;  // the longest text the parts can make
};

}  // namespace ce
