#include "ce/oleauto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

uint32_t length_prefix(BSTR text) {
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(text) - 4, 4);
    return n;
}

TEST(Bstr, LayoutIsByteLengthTextAndTerminator) {
    struct Case {
        const char16_t* text;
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
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeros[i], 0);
    SysFreeString(zeros);

    BSTR odd = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    EXPECT_EQ(std::memcmp(odd, "abc\0\0", 5), 0);
    SysFreeString(odd);
}

TEST(Bstr, LengthsThatCannotBeStoredFail) {
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

}  // namespace
