/*
 * Splits a command line into arguments at unquoted spaces and tabs, resolving quotes and
 * backslashes in a single pass.
 */
#include "ce/internal/command_line.h"

namespace ce {

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::u16string current;
    // An argument exists once any character or quote of it was seen: ""
    // is an empty argument, not nothing.
    bool in_argument = false;
    bool quoted = false;
    size_t i = 0;
    while (i < line.size()) {
        char16_t c = line[i];
        if (!quoted && (c == u' ' || c == u'\t')) {
            if (in_argument) arguments.push_back(std::move(current));
            // The string was possibly moved from, so it is cleared to a known state before the
            // next argument.
            current.clear();
            in_argument = false;
            ++i;
            continue;
        }
        in_argument = true;
        if (c == u'\\') {
            size_t end = line.find_first_not_of(u'\\', i);
            if (end == std::u16string_view::npos) end = line.size();
            // Backslashes are special only in front of a quote, so the whole run is counted first.
            // Three and a quote give one backslash and a literal quote; two and a quote give one
            // backslash, and the quote is left for the next round as a delimiter.
            size_t count = end - i;
            if (end < line.size() && line[end] == u'"') {
                current.append(count / 2, u'\\');
                if (count % 2 == 1) {
                    current += u'"';
                    ++end;
                }
            } else {
                current.append(count, u'\\');
            }
            i = end;
        } else if (c == u'"') {
            // Inside quotes a doubled quote stands for one literal quote, and the quoted part goes
            // on.
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                current += u'"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            current += c;
            ++i;
        }
    }
    // Ends the last argument, also when its quote was not closed.
    if (in_argument) arguments.push_back(std::move(current));
    return arguments;
}

}  // namespace ce
