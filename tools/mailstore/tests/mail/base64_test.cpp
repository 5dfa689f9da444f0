// The base64 read four characters at a step gives what GMime's own decoder
// gives, and leaves to it whatever is not plain.
#include "base64.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gmime_support.h"

namespace mailstore {
namespace {

std::string gmime_decoded(const std::string& text) {
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, GMIME_CONTENT_ENCODING_BASE64);
    std::string out(g_mime_encoding_outlen(&state, text.size()), '\0');
    out.resize(g_mime_encoding_flush(&state, text.data(), text.size(), out.data()));
    return out;
}

TEST(PlainBase64, ReadsWhatGMimeReads) {
    const struct {
        std::string text;
        bool plain;
    } kCases[] = {
        {"", true},
        {"\r\n", true},
        {"TWFu", true},
        {"TWE=", true},
        {"TQ==", true},
        {"TQ==\r\n", true},
        {"TW\nFu\r\nTWFu", true},  // a group across a line break
        {"TWFuTQ==\n", true},
        {"TWFuTQ=\r\n=\r\n", true},  // padding across a line break
        {"////++++AAAA", true},
        {"TWF", false},       // a group cut short
        {"TWFu=", false},     // padding after a whole group
        {"T===", false},      // more padding than a group can have
        {"TQ==TWFu", false},  // padding inside
        {"TW Fu", false},     // a stray space
        {"TW\tFu", false},
        {"TWFu-", false},
        {"TWFu\x80", false},
        {std::string("TW\0u", 4), false},
    };
    for (const auto& c : kCases) {
        const std::optional<std::string> decoded = decode_plain_base64(c.text);
        EXPECT_EQ(decoded.has_value(), c.plain) << c.text;
        if (decoded) {
            EXPECT_EQ(*decoded, gmime_decoded(c.text)) << c.text;
        }
    }
}

// Any bytes, encoded by GMime and broken into lines of any length with
// either line end, come back as they were.
TEST(PlainBase64, ReadsBytesOfAnyLengthInLinesOfAnyLength) {
    ensure_gmime();
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 300, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        GMimeEncoding state;
        g_mime_encoding_init_encode(&state, GMIME_CONTENT_ENCODING_BASE64);
        std::string encoded(g_mime_encoding_outlen(&state, bytes.size()), '\0');
        encoded.resize(g_mime_encoding_flush(&state, bytes.data(), bytes.size(), encoded.data()));
        std::string text;
        const size_t line = 1 + random() % 80;
        const char* line_end = random() % 2 ? "\r\n" : "\n";
        for (size_t i = 0; i < encoded.size(); ++i) {
            if (encoded[i] == '\n') continue;
            text += encoded[i];
            if (text.size() % (line + 1) == line) text += line_end;
        }
        const std::optional<std::string> decoded = decode_plain_base64(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

}  // namespace
}  // namespace mailstore
