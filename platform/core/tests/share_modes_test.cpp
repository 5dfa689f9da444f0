/*
 * Opens one file through CreateFileW with varying access and share flags and checks which later
 * opens are refused with ERROR_SHARING_VIOLATION. The table test holds both handles in this
 * process, while the other tests put one of them in a child program that takes text commands.
 * Reading the child's answer before the next open fixes the order of events, so no check races
 * with the child.
 */
#include <gtest/gtest.h>

#include "ce/errors.h"
#include "ce/files.h"
#include "ce/internal/paths.h"
#include "ce/internal/u16.h"
#include "ce/testing/child.h"
#include "ce/testing/temp_dir.h"
#include "ce/unique_handle.h"

namespace {

using ce::testing::read_file;
using ce::testing::write_file;

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;

HANDLE open_file(const std::string& path, DWORD access, DWORD share,
                 DWORD disposition = OPEN_EXISTING) {
    return CreateFileW(ce::to_device_path(path).c_str(), access, share, nullptr, disposition, 0,
                       nullptr);
}

// Builds the command line for the child: path, access, share and disposition, separated by spaces,
// with the flags as decimal numbers. R | W with share 0 ends in "3221225472 0 3".
std::string open_command(const std::string& path, DWORD access, DWORD share,
                         DWORD disposition = OPEN_EXISTING) {
    return "open " + ce::to_utf8(ce::to_device_path(path)) + " " + std::to_string(access) + " " +
           std::to_string(share) + " " + std::to_string(disposition);
}

class ShareModes : public ::testing::Test {
  protected:
    void SetUp() override { write_file(path_, "content"); }
    ce::testing::TempDir dir_;
    // Initialised from dir_, so dir_ must stay declared above it.
    std::string path_ = dir_.file("shared");
};

TEST_F(ShareModes, EachHandleKeepsOutWhatItDoesNotShare) {
    struct Case {
        DWORD first_access, first_share, second_access, second_share;
        bool second_opens;
        const char* why;
    } cases[] = {
        {R, 0, R, SR | SW, false, "the first shares nothing"},
        {R, SR, R, SR, true, "both read and share reading"},
        {R, SR, W, SR | SW, false, "the first does not share writing"},
        {R, SR | SW, W, SR | SW, true, "the first shares writing"},
        {R, SR | SW, R, 0, false, "the second would keep out the first's reading"},
        {W, SR | SW, R, SR, false, "the second would keep out the first's writing"},
        {R | W, SR | SW, R | W, SR | SW, true, "both share everything"},
        {W, SW, W, SW, true, "both write and share writing"},
        {W, SW, R, SR | SW, false, "the first does not share reading"},
        {R | W, 0, 0, 0, true, "a handle without access takes part in no sharing"},
        {0, 0, R | W, 0, true, "a handle without access keeps nobody out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ce::UniqueHandle first{open_file(path_, c.first_access, c.first_share)};
        ASSERT_TRUE(first.valid());
        // The check runs in both directions: the first handle must share the second's access, and
        // the second must share the first's. In the fifth row the first shares reading, but the
        // second's share of 0 shuts out the reader already there.
        ce::UniqueHandle second{open_file(path_, c.second_access, c.second_share)};
        EXPECT_EQ(second.valid(), c.second_opens);
        if (!c.second_opens) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // Closing ends the record: the refused open goes through now.
        first.reset();
        // The second handle has to go too. In the last row it holds R | W with share 0 and would
        // itself refuse the open below.
        second.reset();
        ce::UniqueHandle again{open_file(path_, c.second_access, c.second_share)};
        EXPECT_TRUE(again.valid());
    }
}

TEST_F(ShareModes, AHandleOfAnotherProcessKeepsTheFileUntilItIsClosed) {
    ce::testing::Child child({CE_CHILD_PROGRAM});
    child.send(open_command(path_, R | W, 0));
    ASSERT_EQ(child.read_line(), "ok");

    EXPECT_FALSE(ce::UniqueHandle(open_file(path_, R, SR | SW)).valid());
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // A refused replacement leaves the file as it was.
    EXPECT_FALSE(ce::UniqueHandle(open_file(path_, W, SR | SW, CREATE_ALWAYS)).valid());
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(read_file(path_), "content");

    child.send("close");
    ASSERT_EQ(child.read_line(), "ok");
    // Stays open to the end of the test and shares reading alone, so the child's read open passes
    // and its write open is refused.
    ce::UniqueHandle mine{open_file(path_, R, SR)};
    ASSERT_TRUE(mine.valid());

    // And the other way round: this process's handle binds the other one.
    child.send(open_command(path_, R, SR | SW));
    EXPECT_EQ(child.read_line(), "ok");
    child.send(open_command(path_, W, SR | SW));
    EXPECT_EQ(child.read_line(), "error " + std::to_string(ERROR_SHARING_VIOLATION));
}

TEST_F(ShareModes, AProcessThatEndsLetsItsFilesGo) {
    ce::testing::Child child({CE_CHILD_PROGRAM});
    child.send(open_command(path_, R | W, 0));
    ASSERT_EQ(child.read_line(), "ok");
    EXPECT_FALSE(ce::UniqueHandle(open_file(path_, R, SR | SW)).valid());
    child.send("quit");
    // The child was never told to close its handle. Waiting for its end makes sure that the exit,
    // and nothing else, has released the file before the next open.
    child.wait();
    EXPECT_TRUE(ce::UniqueHandle(open_file(path_, R | W, 0)).valid());
}

}  // namespace
