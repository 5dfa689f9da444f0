// A strftime pattern taken apart, so that parts of a locale's time format
// can be left out ("without seconds") or changed ("24-hour clock").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ce {

class TimePattern {
  public:
    // A conversion ("%H", letter 'H') or literal text (letter 0).
    struct Token {
        std::string text;
        char letter;
    };

    // Cuts `pattern` into conversions ("%H", "%-I", "%EY", "%%") and the
    // literal text between them. A "%" at the end is literal.
    explicit TimePattern(std::string_view pattern);

    // Replaces each composite conversion by its parts: %T by %H:%M:%S, %R by
    // %H:%M, %r by `ampm_format` and %X by `time_format` (the locale's),
    // until no composite is left.
    void expand(std::string_view time_format, std::string_view ampm_format);
    // Leaves out every conversion whose letter is among `letters`, with the
    // literal text just before it (its separator), or just after it when no
    // literal text comes before it.
    void remove(std::string_view letters);
    // Changes the letter of every conversion `from` to `to`.
    void replace(char from, char to);

    std::string text() const;
    const std::vector<Token>& tokens() const { return tokens_; }

  private:
    static std::vector<Token> tokens_of(std::string_view pattern);

    std::vector<Token> tokens_;
};

}  // namespace ce
