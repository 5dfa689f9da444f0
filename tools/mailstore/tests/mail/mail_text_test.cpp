// Mail text made fit to store: bytes read as UTF-8 where they are, and line
// ends (any mix of "\r\n", lone "\r" and lone "\n") read as one form, with
// nothing else of the text changed.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace mailstore {
namespace {

TEST(LineEnds, EveryFormBecomesOne) {
    const struct {
        std::string text;
        std::string unix_form;
        std::string crlf_form;
    } kCases[] = {
        {"", "", ""},
        {"no line end", "no line end", "no line end"},
        {"a\r\nb\rc\nd", "a\nb\nc\nd", "a\r\nb\r\nc\r\nd"},
        {"\n\r\r\n\n\r", "\n\n\n\n\n", "\r\n\r\n\r\n\r\n\r\n"},
        {"\n\rx", "\n\nx", "\r\n\r\nx"},
        {"end\r", "end\n", "end\r\n"},
        {std::string("nul\0\r\n", 6), std::string("nul\0\n", 5), std::string("nul\0\r\n", 6)},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(unix_newlines(c.text), c.unix_form) << c.text;
        EXPECT_EQ(crlf_newlines(c.text), c.crlf_form) << c.text;
    }
}

// ASCII is passed over a word of eight bytes at a time: a byte that is not
// UTF-8, or a NUL, is repaired wherever in a word it stands.
TEST(ValidUtf8, EveryByteIsLookedAtWhereverItStands) {
    for (size_t at = 0; at < 18; ++at) {
        std::string text(20, 'a');
        text.insert(at, "\xC3\xA9");  // é, valid as it stands
        EXPECT_EQ(to_valid_utf8(text), text) << at;
        std::string latin1(20, 'a'), nul(20, 'a');
        latin1[at] = '\xE9';  // é in Latin-1
        nul[at] = '\0';
        std::string expected(20, 'a');
        EXPECT_EQ(to_valid_utf8(latin1), expected.replace(at, 1, "\xC3\xA9")) << at;
        expected = std::string(20, 'a');
        EXPECT_EQ(to_valid_utf8(nul), expected.replace(at, 1, "\xEF\xBF\xBD")) << at;
    }
}

}  // namespace
}  // namespace mailstore
