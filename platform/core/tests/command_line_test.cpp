/*
 * Runs ce::split_command_line over a table of lines and compares the arguments, covering blanks,
 * quotes, backslashes and characters that a shell would treat specially.
 */
#include "ce/internal/command_line.h"

#include <gtest/gtest.h>

#include "ce/internal/u16.h"

namespace {

TEST(CommandLine, SplitsAsTheDeviceRuntime) {
    // Backslashes are special only before a quote: each pair there becomes one, and one left over
    // makes the quote literal, so three before a quote give a backslash and a quote.
    struct Case {
        std::u16string line;
        std::vector<std::u16string> arguments;
    } cases[] = {
        {u"", {}},
        {u" \t ", {}},
        {u"a", {u"a"}},
        {u"  a  b\tc ", {u"a", u"b", u"c"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        {u"a\"b c\"d", {u"ab cd"}},
        {u"\"\"", {u""}},
        {u"a \"\" b", {u"a", u"", u"b"}},
        {u"\"unclosed quote", {u"unclosed quote"}},
        {u"\"a\"\"b\"", {u"a\"b"}},
        {u"a\\b", {u"a\\b"}},
        {u"a\\\\b", {u"a\\\\b"}},
        {u"a\\\"b", {u"a\"b"}},
        {u"a\\\\\"b c\"", {u"a\\b c"}},
        {u"a\\\\\\\"b", {u"a\\\"b"}},
        {u"trailing\\", {u"trailing\\"}},
        {u"\"C:\\Program Files\\\\\" x", {u"C:\\Program Files\\", u"x"}},
        {u"$(touch x) ; | & > y 'q'", {u"$(touch", u"x)", u";", u"|", u"&", u">", u"y", u"'q'"}},
        {u"\u00e4\u00f6 \U0001F600", {u"\u00e4\u00f6", u"\U0001F600"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ce::split_command_line(c.line), c.arguments) << ce::to_utf8(c.line);
    }
}

}  // namespace
