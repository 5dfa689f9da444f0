/*
 * Calls FileLenC, found by export name in the loaded Dorvik.dll, on files made in a temporary
 * folder for each test. Paths go to it in device form, and the result is a signed 32-bit number:
 * the low word of the length, or -1 for a file that cannot be opened. The cases cover lengths past
 * 4 GiB, paths that do not open, and a file held by this process or by a child process.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "ce/files.h"
#include "ce/internal/paths.h"
#include "ce/internal/u16.h"
#include "ce/testing/child.h"
#include "ce/testing/library.h"
#include "ce/testing/temp_dir.h"
#include "ce/unique_handle.h"

namespace {

using ce::testing::write_file;
using FileLenCFunction = int32_t(const WCHAR*);

class FileLength : public ::testing::Test {
  protected:
    int32_t length_of(const std::string& path) {
        return file_len_c_(ce::to_device_path(path).c_str());
    }

    // Members are initialised in declaration order, so the library must stay declared before the
    // function pointer taken from it.
    ce::testing::Library dorvik_{"Dorvik.dll"};
    FileLenCFunction* file_len_c_ = dorvik_.get<FileLenCFunction>("FileLenC");
    ce::testing::TempDir dir_;
};

// The low 32 bits of a length, as the 32-bit result carries them.
int32_t low_word(uint64_t length) {
    return static_cast<int32_t>(static_cast<uint32_t>(length));
}

TEST_F(FileLength, LengthsOfFilesThatOpen) {
    // The last length, four_gib - 1, has the low word 0xFFFFFFFF, which reads as -1, so a caller
    // cannot tell that length from a failure. (5 << 30) + 123 keeps 0x4000007B, or 1073741947.
    const uint64_t four_gib = uint64_t{1} << 32;
    // Sparse: the lengths cost no disk.
    for (uint64_t length : {uint64_t{0}, uint64_t{5}, uint64_t{70000}, four_gib, four_gib + 5,
                            (uint64_t{5} << 30) + 123, four_gib - 1}) {
        std::string path = dir_.file("f");
        write_file(path, "");
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
        EXPECT_EQ(length_of(path), low_word(length)) << length;
    }
}

TEST_F(FileLength, FilesThatCannotBeOpenedForReadingAndWritingGiveMinusOne) {
    const std::string present = dir_.file("present");
    write_file(present, "12345");
    struct Case {
        const char* what;
        std::function<std::string()> make;  // the path to ask for
    } cases[] = {
        {"a missing file", [&] { return dir_.file("missing"); }},
        {"a missing folder", [&] { return dir_.file("none/x"); }},
        {"a folder", [&] { return dir_.path(); }},
        {"a read-only file, also for root",
         [&] {
             std::string path = dir_.file("read-only");
             write_file(path, "abc");
             chmod(path.c_str(), 0444);
             return path;
         }},
        {"a FIFO",
         [&] {
             std::string path = dir_.file("fifo");
             mkfifo(path.c_str(), 0666);
             return path;
         }},
    };
    for (const Case& c : cases) EXPECT_EQ(length_of(c.make()), -1) << c.what;

    EXPECT_EQ(file_len_c_(nullptr), -1);
    EXPECT_EQ(file_len_c_(u""), -1);
    EXPECT_EQ(file_len_c_(std::u16string(100000, u'a').c_str()), -1);
    // A plain file still gives its length after all the failures.
    EXPECT_EQ(length_of(present), 5);
}

TEST_F(FileLength, AFileHeldOpenElsewhereGivesMinusOne) {
    const std::string path = dir_.file("held");
    write_file(path, "content");
    {
        // Even a handle that shares everything keeps out an open that shares nothing.
        ce::UniqueHandle held{CreateFileW(ce::to_device_path(path).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr)};
        ASSERT_TRUE(held.valid());
        EXPECT_EQ(length_of(path), -1);
    }
    EXPECT_EQ(length_of(path), 7);

    ce::testing::Child other({CE_CHILD_PROGRAM});
    // The 3 is the share mode, FILE_SHARE_READ | FILE_SHARE_WRITE, as for the handle above.
    other.send("open " + ce::to_utf8(ce::to_device_path(path)) + " " +
               std::to_string(GENERIC_READ) + " 3 " + std::to_string(OPEN_EXISTING));
    // Waiting for the reply orders the two processes: the child has the file open before the
    // length is asked for.
    ASSERT_EQ(other.read_line(), "ok");
    EXPECT_EQ(length_of(path), -1);
    other.send("close");
    ASSERT_EQ(other.read_line(), "ok");
    EXPECT_EQ(length_of(path), 7);

    // FileLenC holds the file only for its query: nothing is left open.
    ce::UniqueHandle after{CreateFileW(ce::to_device_path(path).c_str(),
                                       GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr)};
    // This open shares nothing, so it would fail if any other handle to the file were still open.
    EXPECT_TRUE(after.valid());
    EXPECT_EQ(ce::testing::read_file(path), "content");
}

}  // namespace
