#include "ce/crt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Crt, WcstombsUsesTheAnsiCodePage) {
    struct Case {
        std::u16string wide;
        std::string bytes;
    } cases[] = {
        {u"123", "123"},
        {u"\u00e4\u00df\u00ff", "\xe4\xdf\xff"},
        {u"\u20ac\u2122\u0178", "\x80\x99\x9f"},
        {u"\u4e2d\xD800\U0001F600", "????"},
        {u"", ""},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        EXPECT_EQ(wcstombs(out, c.wide.c_str(), sizeof out), c.bytes.size());
        EXPECT_EQ(std::string(out), c.bytes);
        EXPECT_EQ(wcstombs(nullptr, c.wide.c_str(), 0), c.bytes.size());

        WCHAR back[16] = {};
        EXPECT_EQ(mbstowcs(back, c.bytes.c_str(), 16), c.bytes.size());
    }
    WCHAR back[4] = {};
    mbstowcs(back, "\x80\xe4", 4);
    EXPECT_EQ(std::u16string(back), u"\u20ac\u00e4");
}

TEST(Crt, WcstombsStopsAtTheLimitWithoutATerminator) {
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(wcstombs(out, u"12345", 3), 3u);
    EXPECT_EQ(std::string(out, 4), "123x");
}

TEST(Crt, WideStringHelpers) {
    const WCHAR* path = u"\\a\\b\\launcher";
    EXPECT_EQ(wcslen(path), 13u);
    EXPECT_EQ(wcsrchr(path, u'\\'), path + 4);
    EXPECT_EQ(wcsrchr(u"abc", u'\\'), nullptr);
    EXPECT_EQ(wcsrchr(path, u'\0'), path + 13);
    EXPECT_EQ(wcscmp(u"Inbox", u"Inbox"), 0);
    EXPECT_LT(wcscmp(u"Inbox", u"inbox"), 0);
    EXPECT_GT(wcscmp(u"Inboxes", u"Inbox"), 0);
}

}  // namespace
