/*
 * Splits a time format into tokens, literal text or one conversion each, so that it can be edited
 * without parsing it again. expand, remove and replace rewrite the shared token list, and text
 * joins it back into a pattern. Call expand first: the letters inside a composite such as %T
 * cannot be seen by the other two until it has been replaced by its parts.
 */
#include "ce/internal/time_pattern.h"

#include <cstddef>
#include <cstring>

namespace ce {
namespace {

// The composites expand into each other at most this deep in a sane locale
// (%X into %r into plain conversions); a locale whose formats refer to each
// other in a circle stops here instead of growing without end.
constexpr int kMaxExpansionDepth = 4;

// Literal text has letter 0, which strchr would find as the terminator.
bool is_composite(char letter) {
    return letter != 0 && std::strchr("TRrX", letter) != nullptr;
}

}  // namespace

// Literals get letter 0; a conversion keeps its flags and width in the text. "%H:%M" gives "%H",
// ":" and "%M", while "%%" is a conversion with the letter '%'.
std::vector<TimePattern::Token> TimePattern::tokens_of(std::string_view pattern) {
    std::vector<Token> tokens;
    auto add_literal = [&](std::string_view text) {
        if (text.empty()) return;
        if (!tokens.empty() && tokens.back().letter == 0)
            tokens.back().text += text;
        else
            tokens.push_back({std::string(text), 0});
    };
    size_t pos = 0;
    while (pos < pattern.size()) {
        size_t percent = pattern.find('%', pos);
        // Without a further '%', the length is too large and substr cuts it to the rest of the
        // pattern.
        add_literal(pattern.substr(pos, percent - pos));
        if (percent == std::string_view::npos) break;
        // "%", then flags, a width and an E or O modifier, then the letter.
        size_t end = pattern.find_first_not_of("_-0^#", percent + 1);
        end = end == std::string_view::npos ? pattern.size()
                                            : pattern.find_first_not_of("0123456789", end);
        if (end != std::string_view::npos && (pattern[end] == 'E' || pattern[end] == 'O')) ++end;
        // A '%' whose letter never comes is kept as literal text, so that text() gives it back
        // unchanged.
        if (end == std::string_view::npos || end >= pattern.size()) {
            add_literal(pattern.substr(percent));
            break;
        }
        tokens.push_back({std::string(pattern.substr(percent, end + 1 - percent)), pattern[end]});
        pos = end + 1;
    }
    return tokens;
}

TimePattern::TimePattern(std::string_view pattern) : tokens_(tokens_of(pattern)) {}

// Each pass replaces the composites by their parts, dropping any flags or width they had. "%X"
// with the time format "%r" needs one pass to reach %r, a second for plain conversions and a third
// to find nothing left.
void TimePattern::expand(std::string_view time_format, std::string_view ampm_format) {
    for (int depth = 0; depth < kMaxExpansionDepth; ++depth) {
        std::vector<Token> expanded;
        bool changed = false;
        for (Token& token : tokens_) {
            if (!is_composite(token.letter)) {
                expanded.push_back(std::move(token));
                continue;
            }
            changed = true;
            std::string_view parts = token.letter == 'T'   ? "%H:%M:%S"
                                     : token.letter == 'R' ? "%H:%M"
                                     : token.letter == 'r' ? ampm_format
                                                           : time_format;
            for (Token& part : tokens_of(parts)) expanded.push_back(std::move(part));
        }
        // This must precede the return, even when nothing changed, because the pass has moved the
        // tokens out of the old list.
        tokens_ = std::move(expanded);
        if (!changed) return;
    }
}

// One neighbouring literal goes with each conversion, so that no separator is left over:
// "%H:%M:%S" without S becomes "%H:%M", and without H it becomes "%M:%S".
void TimePattern::remove(std::string_view letters) {
    for (size_t i = 0; i < tokens_.size();) {
        if (tokens_[i].letter == 0 || letters.find(tokens_[i].letter) == std::string_view::npos) {
            ++i;
            continue;
        }
        size_t first = i, last = i + 1;
        if (i > 0 && tokens_[i - 1].letter == 0)
            first = i - 1;
        else if (i + 1 < tokens_.size() && tokens_[i + 1].letter == 0)
            last = i + 2;
        tokens_.erase(tokens_.begin() + static_cast<ptrdiff_t>(first),
                      tokens_.begin() + static_cast<ptrdiff_t>(last));
        // The tokens after the gap have moved down, so the next one to look at is now at first.
        i = first;
    }
}

void TimePattern::replace(char from, char to) {
    for (Token& token : tokens_) {
        if (token.letter != from) continue;
        // The letter is the last character of the text, so "%-H" becomes "%-I" with its flag kept.
        // A from of 0 would match literals.
        token.text.back() = to;
        token.letter = to;
    }
}

std::string TimePattern::text() const {
    std::string out;
    for (const Token& token : tokens_) out += token.text;
    return out;
}

}  // namespace ce
