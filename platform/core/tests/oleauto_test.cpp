/*
 * Checks the BSTR functions: a byte count in front of the text, the characters, and a terminating
 * zero that the count leaves out. The tests go from this layout through empty and null texts,
 * embedded zeros and odd byte counts to the reuse of large blocks and lengths that must fail.
 * Every text that is allocated is given back with SysFreeString.
 */
#include "ce/oleauto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The count sits in the four bytes before the address a BSTR points to; copying it out avoids
// reading it through a pointer of another type.
uint32_t length_prefix(BSTR text) {
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(text) - 4, 4);
    return n;
}

TEST(Bstr, LayoutIsByteLengthTextAndTerminator) {
    struct Case {
        const char16_t* text;
        // Counts 16-bit units, not characters: the last row is two characters but three units, so
        // its prefix is 6.
        uint32_t chars;
    } cases[] = {{u"", 0}, {u"a", 1}, {u"Posteingang", 11}, {u"\u00e4\U0001F600", 3}};
    for (const Case& c : cases) {
        BSTR s = SysAllocString(c.text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(length_prefix(s), c.chars * 2);
        EXPECT_EQ(SysStringLen(s), c.chars);
        EXPECT_EQ(SysStringByteLen(s), c.chars * 2);
        EXPECT_EQ(std::u16string(s, c.chars), std::u16string(c.text));
        EXPECT_EQ(s[c.chars], u'\0');
        SysFreeString(s);
    }
}

TEST(Bstr, EmptyTextIsARealAllocation) {
    BSTR a = SysAllocString(u"");
    BSTR b = SysAllocString(u"");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(SysStringLen(a), 0u);
    SysFreeString(a);
    SysFreeString(b);
}

TEST(Bstr, NullIsHarmless) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
}

TEST(Bstr, LengthVariantsKeepEmbeddedZerosAndOddBytes) {
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], u'b');
    EXPECT_EQ(s[3], 0);
    SysFreeString(s);

    BSTR zeros = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(zeros, nullptr);
    // Index 4 is included on purpose: it is the terminator behind the four characters.
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeros[i], 0);
    SysFreeString(zeros);

    BSTR odd = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    // Three bytes hold one whole unit, so the length rounds down to 1. The comparison below also
    // covers the two zero bytes that end the text after its odd last byte.
    EXPECT_EQ(SysStringLen(odd), 1u);
    EXPECT_EQ(std::memcmp(odd, "abc\0\0", 5), 0);
    SysFreeString(odd);
}

// Around the size from which texts come from the pool of large blocks
// (32 KB with the header): every size keeps its text, length and terminator.
TEST(Bstr, TextsOfEverySizeKeepTheirCharacters) {
    for (UINT chars : {16000u, 16379u, 16380u, 16381u, 1u << 20}) {
        std::u16string text(chars, u'a');
        // Varies every seventh character, so that shifted or misplaced contents show up.
        for (UINT i = 0; i < chars; i += 7) text[i] = static_cast<char16_t>(u'a' + i % 26);
        BSTR s = SysAllocStringLen(text.data(), chars);
        ASSERT_NE(s, nullptr) << chars;
        EXPECT_EQ(length_prefix(s), chars * 2) << chars;
        EXPECT_EQ(std::u16string(s, chars), text) << chars;
        EXPECT_EQ(s[chars], u'\0') << chars;
        SysFreeString(s);
    }
}

// A freed long text's memory serves the next long text, which must still
// be a new text of its own: zeros where no characters were given.
TEST(Bstr, AFreedLongTextsMemoryServesTheNextOne) {
    const UINT chars = 1u << 20;
    BSTR first = SysAllocStringLen(nullptr, chars);
    ASSERT_NE(first, nullptr);
    std::fill(first, first + chars, u'x');
    // Kept as a number, since the pointer's own value must not be used once the text is freed.
    const auto first_address = reinterpret_cast<uintptr_t>(first);
    SysFreeString(first);

    BSTR second = SysAllocStringLen(nullptr, chars - 100);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second), first_address);
    EXPECT_EQ(SysStringLen(second), chars - 100);
    // The block was full of "x" before, so a skipped clearing would show here; the extra 1 takes
    // in the terminator.
    EXPECT_TRUE(std::all_of(second, second + chars - 100 + 1, [](OLECHAR c) { return c == 0; }));
    SysFreeString(second);
}

TEST(Bstr, LengthsThatCannotBeStoredFail) {
    // 0x80000000 characters are 2^32 bytes, one more than the 32-bit count can hold. The byte
    // length below fits the count itself, but passes 32 bits as soon as a terminator is added.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

}  // namespace
