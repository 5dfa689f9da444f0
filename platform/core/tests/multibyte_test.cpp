#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "ce/errors.h"
#include "ce/nls.h"

namespace {

// Planted as the last error before a call, so that a code left by an earlier call cannot pass for
// one that this call set.
constexpr DWORD kUnset = 0xDEADBEEF;

// What a call gave: its result, the last error on failure, and the output.
struct Outcome {
    int result;
    DWORD error;  // kUnset on success
    // Filled by to_narrow only, as wide is by to_wide; the other one stays empty. Both stay empty
    // on failure and for a query.
    std::string bytes;
    std::u16string wide;
    // Neither TRUE nor FALSE, so a flag that the call never wrote differs from both.
    BOOL used_default = -1;
};

// Makes one call and gathers what it did. The room is passed on as it is, so rows can try 0 and
// negative values, but with a buffer it must not exceed the 64 elements there are. Without
// with_buffer the call gets a null buffer, and used_default is handed over only when ask_used is
// set.
Outcome to_narrow(UINT code_page, DWORD flags, const WCHAR* text, int length, int room,
                  bool with_buffer = true, const char* default_char = nullptr,
                  bool ask_used = false) {
    char buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), 'Z');
    Outcome out{};
    SetLastError(kUnset);
    out.result = WideCharToMultiByte(code_page, flags, text, length, with_buffer ? buffer : nullptr,
                                     room, default_char, ask_used ? &out.used_default : nullptr);
    // After a success the last error is not read: rows expect kUnset there, whatever the call left
    // behind.
    out.error = out.result ? kUnset : GetLastError();
    // For a query the result is the length needed, not a count of bytes written, so there is
    // nothing to copy.
    if (out.result > 0 && room > 0) out.bytes.assign(buffer, size_t(out.result));
    if (room == 0) {
        EXPECT_EQ(buffer[0], 'Z') << "a query writes nothing";
    }
    return out;
}

// The same for the other direction: here length counts bytes, while room and result count 16-bit
// units.
Outcome to_wide(UINT code_page, DWORD flags, const char* text, int length, int room,
                bool with_buffer = true) {
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'Z');
    Outcome out{};
    SetLastError(kUnset);
    out.result =
        MultiByteToWideChar(code_page, flags, text, length, with_buffer ? buffer : nullptr, room);
    out.error = out.result ? kUnset : GetLastError();
    if (out.result > 0 && room > 0) out.wide.assign(buffer, size_t(out.result));
    if (room == 0) {
        EXPECT_EQ(buffer[0], u'Z') << "a query writes nothing";
    }
    return out;
}

// Windows-1252 in 0x80-0x9F; every other byte stands for the character of
// the same value.
constexpr char16_t kWindows1252High[32] = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

TEST(CodePage, EveryAnsiByteGoesToItsCharacterAndBack) {
    std::string bytes;
    std::u16string expected;
    // Builds all 256 byte values in order with the characters they stand for. Byte 0x80 takes
    // entry 0 of the table, U+20AC, and 0x9F takes entry 31, U+0178; a byte outside that range,
    // such as 0xE9, keeps its value and becomes U+00E9.
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
        expected += b >= 0x80 && b <= 0x9F ? kWindows1252High[b - 0x80] : char16_t(b);
    }
    for (UINT code_page : {CP_ACP, 1252u}) {
        std::u16string wide(256, u'\0');
        ASSERT_EQ(MultiByteToWideChar(code_page, 0, bytes.data(), 256, wide.data(), 256), 256);
        EXPECT_EQ(wide, expected);

        std::string back(256, 'Z');
        BOOL used = TRUE;
        ASSERT_EQ(
            WideCharToMultiByte(code_page, 0, wide.data(), 256, back.data(), 256, nullptr, &used),
            256);
        EXPECT_EQ(back, bytes);
        EXPECT_FALSE(used);
    }
}

TEST(CodePage, AnsiStandsInForWhatItCannotRepresent) {
    struct Case {
        std::u16string wide;
        const char* default_char;
        std::string bytes;
        BOOL used_default;
    } cases[] = {
        {u"abc", nullptr, "abc", FALSE},
        {u"\u20ac \u2122 \u0178 \u00ff", nullptr, "\x80 \x99 \x9f \xff", FALSE},
        {u"\u0100", nullptr, "?", TRUE},  // no look-alike: "A" would change the text
        {u"x\u4e2d", "*", "x*", TRUE},
        {u"\U0001F600", nullptr, "??", TRUE},
        {u"a\xD800", nullptr, "a?", TRUE},
        {u"\xDC00z", nullptr, "?z", TRUE},
        {std::u16string(u"a\0b", 3), nullptr, std::string("a\0b", 3), FALSE},
    };
    for (const Case& c : cases) {
        // With room 0 the call only measures, yet it must report the same length and the same
        // used-default flag as the real conversion.
        for (int room : {0, 64}) {
            Outcome out = to_narrow(CP_ACP, 0, c.wide.data(), int(c.wide.size()), room, true,
                                    c.default_char, true);
            EXPECT_EQ(out.result, int(c.bytes.size()));
            if (room) {
                EXPECT_EQ(out.bytes, c.bytes);
            }
            EXPECT_EQ(out.used_default, c.used_default) << c.bytes << " room " << room;
        }
    }
    // U+0100 gave "?" without this flag as well, so the flag is accepted and changes nothing here.
    Outcome same = to_narrow(CP_ACP, WC_NO_BEST_FIT_CHARS, u"\u0100", 1, 64, true, nullptr, true);
    EXPECT_EQ(same.bytes, "?");
}

TEST(CodePage, Utf8BothWays) {
    // The first row needs 1, 2, 3 and 4 bytes for its four characters, the last of which is two
    // units long. The second sits on the borders: U+07FF is the last character of two bytes,
    // U+0800 the first of three and U+FFFF the last of three. An unpaired surrogate becomes
    // U+FFFD, bytes EF BF BD; a pair in the wrong order is two unpaired ones and gives six bytes.
    struct Case {
        std::u16string wide;
        std::string bytes;
        bool valid;  // false: the wide text holds an unpaired surrogate
    } cases[] = {
        {u"a\u00e4\u20ac\U0001F600", "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {u"\u07ff\u0800\uffff", "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf", true},
        {u"x\xD800", "x\xef\xbf\xbd", false},
        {u"\xDC00\xD800", "\xef\xbf\xbd\xef\xbf\xbd", false},
    };
    for (const Case& c : cases) {
        int length = int(c.wide.size());
        Outcome out = to_narrow(CP_UTF8, 0, c.wide.data(), length, 64);
        EXPECT_EQ(out.bytes, c.bytes);
        EXPECT_EQ(to_narrow(CP_UTF8, 0, c.wide.data(), length, 0).result, int(c.bytes.size()));

        // The strict flag turns the replacement into a failure: "x" with a lone surrogate gives 4
        // bytes without it, but 0 and an error with it.
        Outcome strict = to_narrow(CP_UTF8, WC_ERR_INVALID_CHARS, c.wide.data(), length, 64);
        EXPECT_EQ(strict.result, c.valid ? int(c.bytes.size()) : 0) << c.bytes;
        if (!c.valid) {
            EXPECT_EQ(strict.error, ERROR_NO_UNICODE_TRANSLATION);
        }

        // Replaced text cannot come back: the bytes now spell U+FFFD, not the surrogate.
        if (c.valid) {
            EXPECT_EQ(to_wide(CP_UTF8, 0, c.bytes.data(), int(c.bytes.size()), 64).wide, c.wide);
        }
    }
}

TEST(CodePage, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // In these rows each bad byte gives its own U+FFFD, and decoding goes on at the next byte: E2
    // 82 gives two, F4 90 80 80 gives four, and the "b" after FF survives. Merging a bad sequence
    // into one replacement would change the lengths callers see.
    struct Case {
        std::string bytes;
        std::u16string wide;
        const char* why;
    } cases[] = {
        {"a\xff"
         "b",
         u"a\ufffdb", "a byte that starts nothing"},
        {"\xc0\x80", u"\ufffd\ufffd", "an overlong zero"},
        {"\xe2\x82", u"\ufffd\ufffd", "a sequence cut short"},
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd", "an encoded surrogate"},
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd", "past U+10FFFF"},
    };
    for (const Case& c : cases) {
        Outcome out = to_wide(CP_UTF8, 0, c.bytes.data(), int(c.bytes.size()), 64);
        EXPECT_EQ(out.wide, c.wide) << c.why;
        Outcome strict =
            to_wide(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), int(c.bytes.size()), 64);
        EXPECT_EQ(strict.result, 0) << c.why;
        EXPECT_EQ(strict.error, ERROR_NO_UNICODE_TRANSLATION) << c.why;
    }
}

// The length protocol is the same both ways and for both code pages.
TEST(CodePage, LengthsAndRoomsFollowThePlatformsProtocol) {
    // Length -1 means up to and including the terminating zero, so "ab" counts 3; a positive
    // length is taken as it is and no zero is added. Room 0 asks for the size needed, with or
    // without a buffer. A room one short fails with result 0 instead of returning a shortened
    // text, and an empty text counts 1 for its zero.
    struct Case {
        const char* why;
        // An ASCII character is one byte and one 16-bit unit in both code pages, so one set of
        // numbers serves both directions.
        const char* text;  // ASCII; NULL for no text
        int length;
        int room;
        bool with_buffer;
        int result;
        DWORD error;
        std::string output;  // what lands in the buffer on success
    } cases[] = {
        {"zero-terminated query", "ab", -1, 0, true, 3, kUnset, ""},
        {"zero-terminated, exact room", "ab", -1, 3, true, 3, kUnset, std::string("ab\0", 3)},
        {"zero-terminated, one short", "ab", -1, 2, true, 0, ERROR_INSUFFICIENT_BUFFER, ""},
        {"counted: no terminator", "abc", 3, 3, true, 3, kUnset, "abc"},
        {"counted query", "abc", 2, 0, true, 2, kUnset, ""},
        {"counted, one short", "abc", 3, 2, true, 0, ERROR_INSUFFICIENT_BUFFER, ""},
        {"empty zero-terminated text", "", -1, 8, true, 1, kUnset, std::string(1, '\0')},
        {"empty zero-terminated, no room", "", -1, 0, true, 1, kUnset, ""},
        {"length 0", "ab", 0, 8, true, 0, ERROR_INVALID_PARAMETER, ""},
        {"length -2", "ab", -2, 8, true, 0, ERROR_INVALID_PARAMETER, ""},
        {"length INT_MIN", "ab", INT_MIN, 8, true, 0, ERROR_INVALID_PARAMETER, ""},
        {"room -1", "ab", -1, -1, true, 0, ERROR_INVALID_PARAMETER, ""},
        {"room INT_MIN", "ab", -1, INT_MIN, true, 0, ERROR_INVALID_PARAMETER, ""},
        {"NULL text", nullptr, -1, 8, true, 0, ERROR_INVALID_PARAMETER, ""},
        {"NULL text, query", nullptr, 2, 0, true, 0, ERROR_INVALID_PARAMETER, ""},
        {"room without a buffer", "ab", -1, 8, false, 0, ERROR_INVALID_PARAMETER, ""},
        {"query without a buffer", "ab", -1, 0, false, 3, kUnset, ""},
    };
    for (UINT code_page : {CP_ACP, CP_UTF8}) {
        for (const Case& c : cases) {
            std::string where = std::string(c.why) + ", code page " + std::to_string(code_page);
            // A null text still needs a string object here, so the call below passes nullptr
            // explicitly instead of its c_str(). For other texts c_str() supplies the zero that
            // length -1 relies on.
            std::u16string wide_text =
                c.text ? std::u16string(c.text, c.text + std::strlen(c.text)) : u"";
            Outcome narrow = to_narrow(code_page, 0, c.text ? wide_text.c_str() : nullptr, c.length,
                                       c.room, c.with_buffer);
            EXPECT_EQ(narrow.result, c.result) << where;
            EXPECT_EQ(narrow.error, c.error) << where;
            EXPECT_EQ(narrow.bytes, c.output) << where;

            Outcome wide = to_wide(code_page, 0, c.text, c.length, c.room, c.with_buffer);
            EXPECT_EQ(wide.result, c.result) << where;
            EXPECT_EQ(wide.error, c.error) << where;
            EXPECT_EQ(wide.wide, std::u16string(c.output.begin(), c.output.end())) << where;
        }
    }
}

TEST(CodePage, UnknownCodePagesFlagsAndArgumentsFail) {
    char narrow[16];
    WCHAR wide[16];
    BOOL used = FALSE;
    // Calls and reads the last error at once. The rows are evaluated in order while the table is
    // built, so each pair is complete before the next call resets the error; the loop below only
    // compares.
    auto run = [](auto call) {
        SetLastError(kUnset);
        int result = call();
        return std::pair{result, GetLastError()};
    };
    struct Named {
        const char* why;
        std::pair<int, DWORD> got;
        DWORD error;
    } cases[] = {
        {"code page 437",
         run([&] { return WideCharToMultiByte(437, 0, u"a", -1, narrow, 16, nullptr, nullptr); }),
         ERROR_INVALID_PARAMETER},
        {"code page 1200", run([&] { return MultiByteToWideChar(1200, 0, "a", -1, wide, 16); }),
         ERROR_INVALID_PARAMETER},
        {"composite check", run([&] {
             return WideCharToMultiByte(CP_ACP, 0x200, u"a", -1, narrow, 16, nullptr, nullptr);
         }),
         ERROR_INVALID_FLAGS},
        {"best fit flag on UTF-8", run([&] {
             return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", -1, narrow, 16,
                                        nullptr, nullptr);
         }),
         ERROR_INVALID_FLAGS},
        {"default character on UTF-8",
         run([&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, narrow, 16, "*", nullptr); }),
         ERROR_INVALID_PARAMETER},
        {"used-default flag on UTF-8",
         run([&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", -1, narrow, 16, nullptr, &used); }),
         ERROR_INVALID_PARAMETER},
        {"precomposed on UTF-8",
         run([&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", -1, wide, 16); }),
         ERROR_INVALID_FLAGS},
        {"glyph characters",
         run([&] { return MultiByteToWideChar(CP_ACP, 0x4, "a", -1, wide, 16); }),
         ERROR_INVALID_FLAGS},
        {"output over the input", run([&] {
             return WideCharToMultiByte(CP_ACP, 0, wide, 1, reinterpret_cast<char*>(wide), 16,
                                        nullptr, nullptr);
         }),
         ERROR_INVALID_PARAMETER},
    };
    for (const Named& c : cases) {
        EXPECT_EQ(c.got.first, 0) << c.why;
        EXPECT_EQ(c.got.second, c.error) << c.why;
    }
    // Both flags together are accepted for the ANSI page, and even the strict one takes byte 0x81:
    // it has a character there, U+0081.
    EXPECT_EQ(
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, "\x81", 1, wide, 16), 1);
    EXPECT_EQ(wide[0], u'\u0081');
}

}  // namespace
