/*
 * Turns a time pattern of literal text and plain two-character directives into parts, each a run
 * of literal text followed by at most one field, and formats times from them. Tokens are examined
 * and texts decoded once, so each later formatting only copies characters and computes digits. One
 * directive of another kind refuses the whole pattern. The longest possible output is summed while
 * the parts are built, and the writer is handed over together with that bound.
 */
#include "ce/internal/plain_time_pattern.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace ce {
namespace {

// A letter added here also needs a case in put, which writes no field for a letter it does not
// know, and its width in the sum of longest_.
constexpr const char* kPlainLetters = "dmyYHIMSp";

// A valid year (1601 to 30827) has four digits, or five.
constexpr size_t kMaxYearDigits = 5;

char16_t* put_two_digits(char16_t* out, int value) {
    *out++ = static_cast<char16_t>(u'0' + value / 10 % 10);
    *out++ = static_cast<char16_t>(u'0' + value % 10);
    return out;
}

char16_t* put_year(char16_t* out, int year) {
    assert(year >= 1000 && year < 100'000);
    // 12345 gives 1 here, then 23 and 45 as pairs; 2024 gives only 20 and 24.
    if (year >= 10'000) *out++ = static_cast<char16_t>(u'0' + year / 10'000);
    out = put_two_digits(out, year / 100 % 100);
    return put_two_digits(out, year % 100);
}

// A loop, not std::copy: the texts are a character or two, which a call to
// memmove costs more than.
char16_t* put_text(char16_t* out, const std::u16string& text) {
    for (char16_t c : text) *out++ = c;
    return out;
}

}  // namespace

std::optional<PlainTimePattern> PlainTimePattern::of(const TimePattern& pattern,
                                                     std::string_view am, std::string_view pm,
                                                     const Decode& decode) {
    PlainTimePattern plain;
    plain.am_ = decode(am);
    plain.pm_ = decode(pm);
    std::u16string literal;
    for (const TimePattern::Token& token : pattern.tokens()) {
        if (token.letter == 0 || token.letter == '%') {
            // Literal text gathers across tokens until a field takes it as its prefix.
            literal += decode(token.letter ? "%" : token.text);
        } else if (token.text.size() == 2 && std::strchr(kPlainLetters, token.letter)) {
            // The size is taken before the move empties the literal.
            plain.longest_ += literal.size();
            plain.parts_.push_back({std::move(literal), token.letter});
            literal.clear();
            plain.longest_ += token.letter == 'Y'   ? kMaxYearDigits
                              : token.letter == 'p' ? std::max(plain.am_.size(), plain.pm_.size())
                                                    : 2;
        } else {
            return std::nullopt;
        }
    }
    if (!literal.empty()) {
        plain.longest_ += literal.size();
        // Letter 0 marks text after the last field; put writes the text and no field.
        plain.parts_.push_back({std::move(literal), 0});
    }
    return plain;
}

char16_t* PlainTimePattern::put(char16_t* out, const Part& part, const struct tm& fields) const {
    out = put_text(out, part.before);
    switch (part.letter) {
        case 'd':
            return put_two_digits(out, fields.tm_mday);
        case 'm':
            return put_two_digits(out, fields.tm_mon + 1);
        case 'y':
            return put_two_digits(out, (fields.tm_year + 1900) % 100);
        case 'Y':
            return put_year(out, fields.tm_year + 1900);
        case 'H':
            return put_two_digits(out, fields.tm_hour);
        case 'I':
            // Hours 0 and 12 both give 12, and 13 gives 1.
            return put_two_digits(out, (fields.tm_hour + 11) % 12 + 1);
        case 'M':
            return put_two_digits(out, fields.tm_min);
        case 'S':
            return put_two_digits(out, fields.tm_sec);
        case 'p':
            return put_text(out, fields.tm_hour < 12 ? am_ : pm_);
        default:
            return out;
    }
}

TimeText PlainTimePattern::apply(const struct tm& fields) const {
    return TimeText(longest_, [&](char16_t* out) {
        for (const Part& part : parts_) out = put(out, part, fields);
        return out;
    });
}

}  // namespace ce
