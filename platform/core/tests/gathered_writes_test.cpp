// Writes through a handle that shares its file with no one are gathered in
// the handle: these tests look at the file from outside the layer, where
// nothing hides what the handle still holds back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ce/errors.h"
#include "ce/files.h"
#include "ce/handles.h"
#include "ce/internal/paths.h"
#include "ce/internal/u16.h"
#include "ce/testing/child.h"
#include "ce/testing/file_size_limit.h"
#include "ce/testing/temp_dir.h"
#include "ce/unique_handle.h"

namespace {

using ce::testing::read_file;

HANDLE open_file(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(ce::to_device_path(path).c_str(), access, share, nullptr, disposition, 0,
                       nullptr);
}

// Byte i of every test's content.
char byte_at(size_t i) {
    return static_cast<char>(i % 251);
}

std::string content(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = byte_at(i);
    return bytes;
}

class GatheredWrites : public ::testing::Test {
  protected:
    ce::testing::TempDir dir_;
    std::string path_ = dir_.file("written");
};

// Pieces around the size the handle gathers (256 KB) and the sizes the mail
// library writes (256 and 4096), on handles that gather and handles that
// do not.
TEST_F(GatheredWrites, EveryPieceReachesTheFileInOrderByTheClose) {
    constexpr size_t kGather = 256 * 1024;
    const struct {
        const char* why;
        DWORD share;
        std::vector<size_t> pieces;
    } cases[] = {
        {"small pieces past several gatherings", 0, std::vector<size_t>(3000, 256)},
        {"one byte, then a gathering's worth, then one", 0, {1, kGather, 1}},
        {"pieces that end on and just past the gathering's size",
         0,
         {kGather - 1, 1, kGather - 1, 2, 4096, kGather + 1}},
        {"nothing at all", 0, {0}},
        {"a shared handle writes at once", FILE_SHARE_READ, std::vector<size_t>(300, 4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        size_t total = 0;
        for (size_t piece : c.pieces) total += piece;
        const std::string expected = content(total);
        {
            ce::UniqueHandle h{open_file(path_, GENERIC_WRITE, c.share, CREATE_ALWAYS)};
            ASSERT_TRUE(h.valid());
            size_t at = 0;
            for (size_t piece : c.pieces) {
                DWORD written = 0;
                ASSERT_TRUE(WriteFile(h.get(), expected.data() + at, static_cast<DWORD>(piece),
                                      &written, nullptr));
                ASSERT_EQ(written, piece);
                at += piece;
            }
            ASSERT_TRUE(CloseHandle(h.release()));
        }
        EXPECT_EQ(read_file(path_), expected);
    }
}

// A handle that reads and writes never sees its own file without what it
// wrote: its length and its reads come after the gathered bytes.
TEST_F(GatheredWrites, TheHandleItselfSeesWhatItWrote) {
    ce::testing::write_file(path_, content(100));
    ce::UniqueHandle h{open_file(path_, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING)};
    ASSERT_TRUE(h.valid());
    const std::string bytes = content(600);
    DWORD moved = 0;
    ASSERT_TRUE(WriteFile(h.get(), "abcdefghij", 10, &moved, nullptr));
    EXPECT_EQ(GetFileSize(h.get(), nullptr), 100u);
    // The read starts after the ten bytes written over the file's first ten.
    char back[20] = {};
    ASSERT_TRUE(ReadFile(h.get(), back, 5, &moved, nullptr));
    EXPECT_EQ(std::string(back, moved), content(15).substr(10));
    EXPECT_EQ(read_file(path_).substr(0, 10), "abcdefghij");
    // Written past the end, the length counts it before the close.
    ASSERT_TRUE(WriteFile(h.get(), bytes.data(), 600, &moved, nullptr));
    EXPECT_EQ(GetFileSize(h.get(), nullptr), 615u);
}

// The bytes held back when the file can take no more: the call that writes
// them out fails, and a close that writes them reports the failure.
TEST_F(GatheredWrites, AFailureToWriteWhatWasGatheredFailsTheCallThatWritesIt) {
    constexpr rlim_t kLimit = 100000;
    const std::string bytes = content(200000);
    struct Case {
        const char* why;
        DWORD pieces;  // of 2,000 bytes each
        bool close_fails;
    } cases[] = {
        {"all of it still gathered at the close", 100, true},
        {"within the limit", 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ce::UniqueHandle h{open_file(path_, GENERIC_WRITE, 0, CREATE_ALWAYS)};
        ASSERT_TRUE(h.valid());
        bool writes_ok = true;
        bool closed = false;
        DWORD error = 0;
        {
            ce::testing::FileSizeLimit limit(kLimit);
            for (DWORD i = 0; i < c.pieces; ++i) {
                DWORD written = 0;
                writes_ok &=
                    WriteFile(h.get(), bytes.data() + i * 2000, 2000, &written, nullptr) != 0;
            }
            SetLastError(0);
            closed = CloseHandle(h.release());
            error = GetLastError();
        }
        EXPECT_TRUE(writes_ok);
        EXPECT_EQ(closed, !c.close_fails);
        if (c.close_fails) {
            EXPECT_NE(error, ERROR_SUCCESS);
        }
        const size_t kept = std::min<size_t>(kLimit, c.pieces * 2000);
        EXPECT_EQ(read_file(path_), bytes.substr(0, kept));
    }
}

// A process that ends through exit() with the handle still open keeps what
// it wrote, as it would with its descriptors.
TEST_F(GatheredWrites, AProcessThatExitsWithTheFileOpenKeepsItsBytes) {
    ce::testing::Child child({CE_CHILD_PROGRAM});
    child.send("open " + ce::to_utf8(ce::to_device_path(path_)) + " " +
               std::to_string(GENERIC_WRITE) + " 0 " + std::to_string(CREATE_ALWAYS));
    ASSERT_EQ(child.read_line(), "ok");
    child.send("write 5000");
    ASSERT_EQ(child.read_line(), "ok");
    child.send("exit");
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(read_file(path_), content(5000));
}

}  // namespace
