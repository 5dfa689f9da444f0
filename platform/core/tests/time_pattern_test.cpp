/*
 * Edits strftime-style patterns in place and compares the text left over. A removed field takes a
 * neighbouring separator with it, so no stray colon or space remains.
 */
#include "ce/internal/time_pattern.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Removing M and S from "%I:%M:%S %p" leaves "%I %p": the space before %p survives. "%%" and a
// lone final "%" count as plain text. An expansion can itself be expanded, as %X to %r to its
// parts, but %X standing for itself stays as it is.
TEST(TimePattern, PartsComeOutWithTheirSeparators) {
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

}  // namespace
