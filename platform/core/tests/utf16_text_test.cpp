// ce::to_utf16, whose ASCII runs take a shorter way than the rest: every
// input gives what the generic transcoder gives, character for character.
#include <gtest/gtest.h>

#include <string>

#include "ce/internal/u16.h"

namespace {

std::u16string by_transcoder(std::string_view text) {
    std::u16string out;
    ce::transcode<char16_t>(text, [&](const char16_t* units, size_t n) { out.append(units, n); });
    return out;
}

TEST(Utf16Text, EveryInputReadsAsTheTranscoderReadsIt) {
    const struct {
        std::string bytes;
        std::u16string expected;
    } kCases[] = {
        {"", u""},
        {"plain ASCII\r\n", u"plain ASCII\r\n"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Gr\u00FC\u00DFe"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
        {"\xFF"
         "a",
         u"\uFFFDa"},
        {"x\xE2\x82", u"x\uFFFD\uFFFD"},
        {"\xC0\xAF!", u"\uFFFD\uFFFD!"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {std::string("nul\0in", 6), std::u16string(u"nul\0in", 6)},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ce::to_utf16(c.bytes), c.expected) << c.bytes;
        EXPECT_EQ(ce::to_utf16(c.bytes), by_transcoder(c.bytes)) << c.bytes;
    }
}

// ASCII is taken eight bytes at a time: a character that is not ASCII reads
// the same at every place in and across such a word.
TEST(Utf16Text, ACharacterReadsTheSameWhereverItStandsInAWord) {
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xFF"}) {
        for (size_t at = 0; at < 18; ++at) {
            std::string text(20, 'a');
            text.insert(at, character);
            EXPECT_EQ(ce::to_utf16(text), by_transcoder(text)) << at;
        }
    }
}

}  // namespace
