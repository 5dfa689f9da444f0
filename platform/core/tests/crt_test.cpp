/*
 * Checks the C runtime's wide-string calls: conversion to and from single bytes, the length limit,
 * a planned failure, and the search and comparison helpers.
 */
#include "ce/crt.h"

#include <gtest/gtest.h>

#include <string>

#include "ce/errors.h"
#include "ce/testing/trace.h"

namespace {

TEST(Crt, WcstombsUsesTheAnsiCodePage) {
    // A UTF-16 unit without a byte becomes '?': the ideograph, the lone surrogate and the emoji's
    // two units make four.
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
        // Without a destination the limit is ignored and the full length comes back.
        EXPECT_EQ(wcstombs(nullptr, c.wide.c_str(), 0), c.bytes.size());

        WCHAR back[16] = {};
        // Only the count is compared, since a '?' does not turn back into the character it
        // replaced.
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

// The device's runtime fails a text it cannot convert; a planned fault stands
// in for that here, where every character converts.
TEST(Crt, WcstombsCanBeMadeToFail) {
    // The second wcstombs call fails with error 1113; the first still converts.
    ASSERT_TRUE(ce::testing::set_fault_plan("wcstombs#2=1113"));
    char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(wcstombs(out, u"12", sizeof out), 2u);
    EXPECT_EQ(wcstombs(out, u"34", sizeof out), static_cast<size_t>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // The failed call must leave the earlier text untouched.
    EXPECT_EQ(std::string(out), "12");
    ce::testing::set_fault_plan("");
}

TEST(Crt, WideStringHelpers) {
    const WCHAR* path = u"\\a\\b\\launcher";
    EXPECT_EQ(wcslen(path), 13u);
    EXPECT_EQ(wcsrchr(path, u'\\'), path + 4);
    EXPECT_EQ(wcsrchr(u"abc", u'\\'), nullptr);
    // The terminator can be searched for too.
    EXPECT_EQ(wcsrchr(path, u'\0'), path + 13);
    EXPECT_EQ(wcscmp(u"Inbox", u"Inbox"), 0);
    EXPECT_LT(wcscmp(u"Inbox", u"inbox"), 0);
    EXPECT_GT(wcscmp(u"Inboxes", u"Inbox"), 0);
}

}  // namespace
