/*
 * Checks edits made to strftime patterns and the plain form built from such patterns. The first
 * test runs each row's edit on a fresh pattern and compares the text that is left. The second
 * applies plain forms to one fixed time and holds the result, turned back into UTF-8, against
 * strftime's own output.
 */
#include "ce/internal/time_pattern.h"

#include <gtest/gtest.h>
#include <time.h>

#include <functional>
#include <string>

#include "ce/internal/plain_time_pattern.h"
#include "ce/internal/u16.h"

namespace {

TEST(TimePattern, PartsComeOutWithTheirSeparators) {
    // A removed part takes the separator that joined it: without M and S, "%I:%M:%S %p" keeps only
    // the space and gives "%I %p", while a leading %p takes the space after it.
    struct Case {
        const char* pattern;
        std::function<void(ce::TimePattern&)> change;
        const char* result;
    } cases[] = {
        {"%H:%M:%S", [](ce::TimePattern& p) { p.remove("S"); }, "%H:%M"},
        {"%I:%M:%S %p", [](ce::TimePattern& p) { p.remove("MS"); }, "%I %p"},
        {"%p %I:%M", [](ce::TimePattern& p) { p.remove("pP"); }, "%I:%M"},
        {"%-I:%M %P", [](ce::TimePattern& p) { p.remove("pP"); }, "%-I:%M"},
        {"%OH:%OM:%OS", [](ce::TimePattern& p) { p.remove("S"); }, "%OH:%OM"},
        {"%H%M", [](ce::TimePattern& p) { p.remove("M"); }, "%H"},
        {"100%% %S", [](ce::TimePattern& p) { p.remove("S"); }, "100%%"},
        {"%H:%", [](ce::TimePattern& p) { p.remove("S"); }, "%H:%"},
        {"%I:%M %p", [](ce::TimePattern& p) { p.replace('I', 'H'); }, "%H:%M %p"},
        {"%T", [](ce::TimePattern& p) { p.expand("", ""); }, "%H:%M:%S"},
        {"[%R]", [](ce::TimePattern& p) { p.expand("", ""); }, "[%H:%M]"},
        {"%X", [](ce::TimePattern& p) { p.expand("%r", "%I:%M:%S %p"); }, "%I:%M:%S %p"},
        {"%X", [](ce::TimePattern& p) { p.expand("%X", ""); }, "%X"},
    };
    for (const Case& c : cases) {
        ce::TimePattern pattern(c.pattern);
        c.change(pattern);
        EXPECT_EQ(pattern.text(), c.result) << c.pattern;
    }
}

// A plain pattern writes what strftime writes in the C locale, its text kept
// in the object or on the heap as its length asks.
TEST(PlainTimePattern, WritesStrftimesTextAtEveryLength) {
    const std::string long_literal(ce::TimeText::kInlineRoom, '-');
    // With kInlineRoom - 4 and kInlineRoom - 3 dots before "1305", two results are exactly
    // kInlineRoom characters long and one more, so both sides of the limit are covered.
    const std::string patterns[] = {
        "",
        "%d.%m.%Y",
        "%I:%M:%S %p",
        std::string(ce::TimeText::kInlineRoom - 4, '.') + "%H%M",
        std::string(ce::TimeText::kInlineRoom - 3, '.') + "%H%M",
        "%y" + long_literal + "%S" + long_literal + "%%",
    };
    struct tm fields {};
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 2;
    fields.tm_mday = 31;
    fields.tm_hour = 13;
    fields.tm_min = 5;
    fields.tm_sec = 9;
    for (const std::string& text : patterns) {
        auto plain = ce::PlainTimePattern::of(ce::TimePattern(text), "AM", "PM", ce::to_utf16);
        ASSERT_TRUE(plain) << text;
        char expected[512];
        // The empty pattern gives length 0 and leaves the buffer unspecified, so the expected text
        // is built from the length. The buffer must hold the longest result, 2 * kInlineRoom + 5
        // characters and the terminator, or strftime would return 0 there too.
        size_t length = strftime(expected, sizeof expected, text.c_str(), &fields);
        EXPECT_EQ(ce::to_utf8(plain->apply(fields).view()), std::string(expected, length)) << text;
    }
}

}  // namespace
