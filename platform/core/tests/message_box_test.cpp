/*
 * Checks the three ways a message box is answered: automatically, by a line on standard error when
 * there is no desktop, and by running zenity when there is one. Some tests call MessageBoxW in
 * this process; the others start the child program with a chosen environment, send it a request
 * line as input and compare the answer it prints. Since the choice depends on environment
 * variables, a test that changes them here has to remove its mode again before later tests run.
 */
#include "ce/ui.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "ce/errors.h"
#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"

namespace {

using ce::testing::field;

// The variables that choose how a box is shown, as this test wants them.
ce::testing::RunOptions shown(std::optional<std::string> mode, std::optional<std::string> display,
                              std::optional<std::string> path = std::nullopt) {
    ce::testing::RunOptions options;
    options.env["CE_MESSAGEBOX"] = std::move(mode);
    options.env["DISPLAY"] = std::move(display);
    // Left without a value in each run, so that DISPLAY alone decides whether there is a desktop.
    options.env["WAYLAND_DISPLAY"] = std::nullopt;
    if (path) options.env["PATH"] = *path;
    return options;
}

// Builds one request line for the child: the type in decimal, the caption and the text. Tabs
// divide the three and a newline ends them, so caption and text should hold neither.
std::string box(UINT type, const std::string& caption, const std::string& text) {
    return "messagebox " + std::to_string(type) + "\t" + caption + "\t" + text + "\n";
}

TEST(MessageBoxes, AutomaticAnswersShowNothingAndAreTraced) {
    ce::testing::TempDir dir;
    // The automatic answer is the default button: the first one, or the second where MB_DEFBUTTON2
    // is set. So MB_YESNO alone gives IDYES, and with that flag IDNO.
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},       {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK}, {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},   {MB_YESNO | MB_DEFBUTTON2, IDNO},
    };
    setenv("CE_MESSAGEBOX", "auto", 1);
    ce::testing::TraceCapture trace(dir.file("trace"));
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxW(nullptr, u"Some text", u"A caption", c.type), c.answer);
    // Removed before the checks, because a failing ASSERT leaves the test at once and the mode
    // would then reach later tests.
    unsetenv("CE_MESSAGEBOX");

    auto lines = trace.calls("MessageBoxW");
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(field(lines[i], "text"), "Some text");
        EXPECT_EQ(field(lines[i], "caption"), "A caption");
        char type[16];
        // The trace holds the type as eight hex digits: MB_YESNO | MB_DEFBUTTON2 is 4 + 0x100, so
        // 0x00000104.
        std::snprintf(type, sizeof type, "0x%08X", cases[i].type);
        EXPECT_EQ(field(lines[i], "type"), type);
        EXPECT_EQ(field(lines[i], "result"), std::to_string(cases[i].answer));
        EXPECT_EQ(field(lines[i], "shown"), "auto");
    }
}

TEST(MessageBoxes, WithoutADesktopTheBoxGoesToStandardError) {
    auto result = ce::testing::run({CE_CHILD_PROGRAM}, [] {
        auto o = shown(std::nullopt, std::nullopt);
        o.input = box(MB_OK, "Error", "Unable to open the port");
        return o;
    }());
    EXPECT_EQ(result.out, "answer 1\n");
    EXPECT_EQ(result.err, "Error: Unable to open the port\n");

    auto automatic = ce::testing::run({CE_CHILD_PROGRAM}, [] {
        // The automatic mode wins over the missing desktop: the answer is the same 1, IDOK, but
        // standard error stays empty.
        auto o = shown("auto", std::nullopt);
        o.input = box(MB_OK, "Error", "quiet");
        return o;
    }());
    EXPECT_EQ(automatic.out, "answer 1\n");
    EXPECT_EQ(automatic.err, "");

    setenv("CE_MESSAGEBOX", "", 1);
    // This call runs in the test process itself, so a desktop of whoever runs the tests has to be
    // hidden first.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ::testing::internal::CaptureStderr();
    // A null caption shows as "Error" and a null text as nothing.
    EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: \n");
    unsetenv("CE_MESSAGEBOX");
}

TEST(MessageBoxes, OnADesktopZenityAsksWithEveryTextAsItIs) {
    ce::testing::TempDir dir;
    // A zenity of the test's own: records its arguments, answers with the
    // exit code the test chose.
    const std::string zenity = dir.file("zenity");
    // One argument per line: an argument that was split, joined or altered on its way makes the
    // recorded file differ from the expected one.
    ce::testing::write_file(zenity,
                            "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ZENITY_ARGS\"\n"
                            "exit \"$ZENITY_EXIT\"\n");
    ASSERT_EQ(chmod(zenity.c_str(), 0755), 0);
    const std::string args_file = dir.file("args");
    // The test's directory leads PATH, so its zenity is found before an installed one.
    const std::string path = dir.path() + ":/usr/bin:/bin";
    // Quotes, a command substitution and markup in one text. If a shell ever read it, touch would
    // create the file "injected", which the last check of this test looks for.
    const std::string text = "It's $(touch " + dir.file("injected") + ") <b>bold</b> \"quoted\"";

    // Exit code 0 stands for the first button and 1 for the second. A box with only an OK button
    // answers IDOK either way, as the MB_ICONERROR row with exit code 1 shows.
    struct Case {
        UINT type;
        int exit_code;
        int answer;
        std::vector<std::string> args;
    } cases[] = {
        {MB_OK, 0, IDOK, {"--info"}},
        {MB_OK | MB_ICONERROR, 1, IDOK, {"--error"}},
        {MB_OK | MB_ICONWARNING, 0, IDOK, {"--warning"}},
        {MB_OKCANCEL, 0, IDOK, {"--question", "--ok-label=OK", "--cancel-label=Cancel"}},
        {MB_OKCANCEL, 1, IDCANCEL, {"--question", "--ok-label=OK", "--cancel-label=Cancel"}},
        {MB_YESNO, 1, IDNO, {"--question", "--ok-label=Yes", "--cancel-label=No"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", zenity exits " +
                     std::to_string(c.exit_code));
        auto options = shown(std::nullopt, ":99", path);
        options.env["ZENITY_ARGS"] = args_file;
        options.env["ZENITY_EXIT"] = std::to_string(c.exit_code);
        options.input = box(c.type, "Caption -- x", text);
        auto result = ce::testing::run({CE_CHILD_PROGRAM}, options);
        EXPECT_EQ(result.out, "answer " + std::to_string(c.answer) + "\n");
        EXPECT_EQ(result.err, "");
        // The order counts too: the kind and labels of the row, then title, text and --no-markup.
        // The dashes inside the caption must stay part of the one title argument.
        std::string expected;
        for (const std::string& a : c.args) expected += a + "\n";
        expected += "--title=Caption -- x\n--text=" + text + "\n--no-markup\n";
        EXPECT_EQ(ce::testing::read_file(args_file), expected);
    }
    EXPECT_NE(access(dir.file("injected").c_str(), F_OK), 0);
}

TEST(MessageBoxes, ButtonSetsThatCannotBeShown) {
    // No button has the id 0, so callers can tell this refusal from an answer.
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", 2 /* abort, retry, ignore */), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
