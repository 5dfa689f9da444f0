// Line ends in mail text: any mix of "\r\n", lone "\r" and lone "\n" reads
// as one form, with nothing else of the text changed.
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

}  // namespace
}  // namespace mailstore
