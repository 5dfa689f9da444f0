/*
 * Checks the translation between UTF-16 backslash device paths and UTF-8 Linux paths, first on a
 * table of accepted and refused inputs, then through the path GetModuleFileNameW gives for the
 * running program.
 */
#include "ce/internal/paths.h"

#include <gtest/gtest.h>

#include "ce/errors.h"
#include "ce/module.h"

namespace {

TEST(Paths, DeviceFormMapsOntoLinux) {
    struct Case {
        // An unpaired surrogate and an embedded NUL are both invalid names; the explicit length 8
        // keeps the NUL and the b after it in the string.
        std::u16string device;
        DWORD error;
        std::string linux_path;
    } cases[] = {
        {u"\\tmp\\a.txt", ERROR_SUCCESS, "/tmp/a.txt"},
        {u"/tmp/a.txt", ERROR_SUCCESS, "/tmp/a.txt"},
        {u"\\", ERROR_SUCCESS, "/"},
        {u"rel\\x", ERROR_SUCCESS, "rel/x"},
        {u"\\tmp\\\u00e4", ERROR_SUCCESS, "/tmp/\xc3\xa4"},
        {u"", ERROR_PATH_NOT_FOUND, ""},
        {u"\\tmp\\\xD800x", ERROR_INVALID_NAME, ""},
        {std::u16string(u"\\tmp\\a\0b", 8), ERROR_INVALID_NAME, ""},
        {std::u16string(100000, u'a'), ERROR_FILENAME_EXCED_RANGE, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(ce::to_linux_path(c.device, out), c.error) << c.linux_path;
        if (c.error == ERROR_SUCCESS) {
            EXPECT_EQ(out, c.linux_path);
        }
    }
    EXPECT_EQ(ce::to_device_path("/usr/bin/x"), u"\\usr\\bin\\x");
}

TEST(Paths, ModuleFileNameOfTheProgram) {
    WCHAR buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::u16string path(buffer, n);
    EXPECT_EQ(path.front(), u'\\');
    EXPECT_EQ(path.substr(path.rfind(u'\\') + 1), u"cecore_tests");

    // Five units hold four characters and the terminator; the return value is then the buffer
    // size, not a length.
    WCHAR small[5];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), path.substr(0, 4));
}

}  // namespace
