/*
 * Tests the Win32 file calls on top of real Linux files, links, FIFOs, sockets and a
 * pseudo-terminal. Each test builds its files under a temporary folder with plain Linux calls,
 * opens them through CreateFileW by way of device and open_file, and then checks the handle, the
 * last error and, where it matters, the content read back outside the API. Since the last error is
 * overwritten by later calls, tests either check it right after the call or save it first.
 */
#include "ce/files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ce/errors.h"
#include "ce/handles.h"
#include "ce/internal/paths.h"
#include "ce/testing/pseudo_terminal.h"
#include "ce/testing/temp_dir.h"
#include "ce/unique_handle.h"

namespace {

using ce::testing::read_file;
using ce::testing::write_file;

// CreateFileW takes device paths in UTF-16, while the tests create their files under Linux names;
// this bridges the two.
std::u16string device(const std::string& linux_path) {
    return ce::to_device_path(linux_path);
}

HANDLE open_file(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(device(path).c_str(), access, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs `open` on a thread of its own: an open that blocks shows as no
// answer within a generous time instead of a hung test.
std::optional<std::pair<HANDLE, DWORD>> open_within_a_minute(std::function<HANDLE()> open) {
    // Shared with the thread because the thread may outlive this function: after a timeout the
    // caller is gone, yet a late open can still store its answer without touching freed memory.
    auto promise = std::make_shared<std::promise<std::pair<HANDLE, DWORD>>>();
    auto answer = promise->get_future();
    std::thread([promise, open] {
        HANDLE h = open();
        // The last error belongs to the thread that made the call, so it has to be fetched here
        // and travel with the handle.
        promise->set_value({h, GetLastError()});
    }).detach();
    // The thread is detached, so giving up here leaves it blocked behind instead of waiting for
    // it.
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

class Files : public ::testing::Test {
  protected:
    ce::testing::TempDir dir_;
};

TEST_F(Files, DispositionsOnPresentAndMissingFiles) {
    struct Case {
        DWORD disposition;
        bool present;
        bool opens;
        // Success also sets it: opening resets the 12345 placed beforehand to ERROR_SUCCESS.
        // CREATE_ALWAYS and OPEN_ALWAYS on a present file open it and still report
        // ERROR_ALREADY_EXISTS, so a nonzero code alone does not mean failure.
        DWORD error;          // the last error after the call
        std::string content;  // the file's content afterwards; "-" when there is no file
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        // A name per disposition and presence keeps rows apart, so a file created by one row is
        // not found by a later row that expects nothing there.
        std::string path = dir_.file("f" + std::to_string(c.disposition) + (c.present ? "p" : "m"));
        if (c.present) write_file(path, "old");
        SetLastError(12345);
        ce::UniqueHandle h{open_file(path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition)};
        // Saved at once, before building the trace text or closing the handle can change it.
        const DWORD error = GetLastError();
        SCOPED_TRACE("disposition " + std::to_string(c.disposition) +
                     (c.present ? " on a file" : " on nothing"));
        EXPECT_EQ(h.valid(), c.opens);
        EXPECT_EQ(error, c.error);
        h.reset();
        if (c.content == "-") {
            EXPECT_NE(access(path.c_str(), F_OK), 0);
        } else {
            EXPECT_EQ(read_file(path), c.content);
        }
    }
}

TEST_F(Files, BytesGoInAndComeBackInOrder) {
    std::string path = dir_.file("data");
    std::string bytes;
    // Stepping by 7 modulo 256 runs through all 256 byte values before repeating, since 7 and 256
    // share no factor. Zero bytes and line ends are thus included, and any text translation or
    // stop at a zero would show.
    for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i * 7);
    {
        ce::UniqueHandle h{open_file(path, GENERIC_WRITE, 0, CREATE_ALWAYS)};
        ASSERT_TRUE(h.valid());
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h.get(), bytes.data(), 6000, &written, nullptr));
        // The count is that of this call alone, 4000, not the 10000 written so far; the second
        // write continues where the first ended.
        ASSERT_TRUE(WriteFile(h.get(), bytes.data() + 6000, 4000, &written, nullptr));
        EXPECT_EQ(written, 4000u);
    }
    ce::UniqueHandle h{open_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    ASSERT_TRUE(h.valid());
    EXPECT_EQ(GetFileSize(h.get(), nullptr), bytes.size());
    // Ten bytes longer than the file, so that the second read asks for 5914 bytes and has to
    // succeed with the 5904 that are left.
    std::string back(bytes.size() + 10, '\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h.get(), back.data(), 4096, &read, nullptr));
    EXPECT_EQ(read, 4096u);
    ASSERT_TRUE(ReadFile(h.get(), back.data() + 4096, static_cast<DWORD>(back.size() - 4096), &read,
                         nullptr));
    EXPECT_EQ(read, bytes.size() - 4096);
    EXPECT_EQ(back.substr(0, bytes.size()), bytes);
    // At the end a read succeeds with nothing.
    EXPECT_TRUE(ReadFile(h.get(), back.data(), 10, &read, nullptr));
    EXPECT_EQ(read, 0u);
}

TEST_F(Files, SizeOfSparseFilesBeyondFourGiB) {
    // The size is split into two 32-bit halves: 5 GiB + 7 gives low 0x40000007 and high 1, and 4
    // GiB gives low 0 and high 1. The last length, 4 GiB - 1, has a low half of 0xFFFFFFFF, the
    // same value as INVALID_FILE_SIZE.
    for (uint64_t length :
         {uint64_t{0}, uint64_t{1} << 32, (uint64_t{5} << 30) + 7, (uint64_t{1} << 32) - 1}) {
        std::string path = dir_.file("sparse");
        write_file(path, "");
        // Extends the file without writing data, so sizes of several GiB take almost no disk
        // space.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
        ce::UniqueHandle h{open_file(path, GENERIC_READ, 0, OPEN_EXISTING)};
        ASSERT_TRUE(h.valid());
        DWORD high = 12345;
        // A leftover error must be cleared on success, because for a low half of 0xFFFFFFFF the
        // last error is all that tells a real size from a failure.
        SetLastError(77);
        EXPECT_EQ(GetFileSize(h.get(), &high), static_cast<DWORD>(length)) << length;
        EXPECT_EQ(high, static_cast<DWORD>(length >> 32)) << length;
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << length;
    }
    // On a bad handle the high half is left as the caller had it.
    DWORD high = 12345;
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, &high), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(high, 12345u);
}

TEST_F(Files, ReadOnlyFilesRefuseWritingEvenToRoot) {
    // Reading with CREATE_ALWAYS is refused too: it asks for no write access but would still empty
    // the file.
    struct Case {
        DWORD access;
        DWORD disposition;
        bool opens;
    } cases[] = {
        {GENERIC_READ, OPEN_EXISTING, true},
        {GENERIC_WRITE, OPEN_EXISTING, false},
        {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, false},
        {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false},
        {GENERIC_WRITE, CREATE_ALWAYS, false},
        {GENERIC_READ, CREATE_ALWAYS, false},
        {GENERIC_WRITE, TRUNCATE_EXISTING, false},
    };
    std::string path = dir_.file("read-only");
    write_file(path, "keep me");
    // Linux lets root open a file for writing whatever its mode bits say, so when the tests run as
    // root the refusal cannot come from the kernel's own check.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE("access " + std::to_string(c.access) + " disposition " +
                     std::to_string(c.disposition));
        ce::UniqueHandle h{
            open_file(path, c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, c.disposition)};
        EXPECT_EQ(h.valid(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
        // Checked after each row, so that a refused call which had already cut the file would be
        // caught at the row that did it.
        EXPECT_EQ(read_file(path), "keep me");
    }
}

TEST_F(Files, OnlyRegularFilesAndTerminalsOpen) {
    std::string folder = dir_.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string fifo = dir_.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string socket_path = dir_.file("socket");
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array; the bounded print cannot run past it and always ends it
    // with a zero.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    // Binding is what creates the socket's name in the folder; nobody needs to listen on it.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // For a FIFO without a reader opened write-only and non-blocking, and for any socket, Linux
    // open fails with ENXIO, and both rows expect ERROR_FILE_NOT_FOUND. The other FIFO opens can
    // succeed on Linux, as can /dev/null, so those are turned away for their kind with
    // ERROR_NOT_SUPPORTED.
    struct Case {
        std::string path;
        DWORD access;
        DWORD error;
    } cases[] = {
        {folder, GENERIC_READ, ERROR_ACCESS_DENIED},
        {folder, GENERIC_READ | GENERIC_WRITE, ERROR_ACCESS_DENIED},
        // A FIFO without a writer, or without a reader, would block a plain open.
        {fifo, GENERIC_READ, ERROR_NOT_SUPPORTED},
        {fifo, GENERIC_WRITE, ERROR_FILE_NOT_FOUND},
        {fifo, GENERIC_READ | GENERIC_WRITE, ERROR_NOT_SUPPORTED},
        {socket_path, GENERIC_READ, ERROR_FILE_NOT_FOUND},
        {"/dev/null", GENERIC_READ | GENERIC_WRITE, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " access " + std::to_string(c.access));
        auto outcome =
            open_within_a_minute([&c] { return open_file(c.path, c.access, 0, OPEN_EXISTING); });
        // Stops the test at the first open that hangs, rather than spending a minute on each
        // remaining row.
        ASSERT_TRUE(outcome.has_value()) << "the open blocked";
        EXPECT_EQ(outcome->first, INVALID_HANDLE_VALUE);
        EXPECT_EQ(outcome->second, c.error);
    }
    close(s);
}

TEST_F(Files, KindOfWhatWasOpened) {
    std::string path = dir_.file("plain");
    write_file(path, "x");
    ce::UniqueHandle file{open_file(path, GENERIC_READ, 0, OPEN_EXISTING)};
    ce::testing::PseudoTerminal terminal;
    // The far end of a pseudo-terminal stands in for a serial port, so no hardware is needed to
    // get a character device.
    ce::UniqueHandle port{CreateFileW(terminal.device_path().c_str(), GENERIC_READ | GENERIC_WRITE,
                                      0, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(port.valid());
    EXPECT_EQ(GetFileType(file.get()), FILE_TYPE_DISK);
    EXPECT_EQ(GetFileType(port.get()), FILE_TYPE_CHAR);
    // FILE_TYPE_UNKNOWN is also the answer on failure, so the last error has to name the bad
    // handle.
    EXPECT_EQ(GetFileType(INVALID_HANDLE_VALUE), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, PathsThatNameNoFile) {
    const std::string missing_folder = dir_.file("none") + "/x";
    // An empty path and a missing parent folder both count as a path not found, whatever the
    // disposition. The long names hit different limits: 100000 characters is over the device's
    // own, 5000 is over the 4096 bytes Linux takes for a path, and 300 is over the 255 bytes usual
    // for a single name.
    struct Case {
        std::u16string path;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {u"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {device(missing_folder), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {device(missing_folder), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {std::u16string(100000, u'a'), OPEN_EXISTING, ERROR_FILENAME_EXCED_RANGE},
        {std::u16string(100000, u'a'), CREATE_ALWAYS, ERROR_FILENAME_EXCED_RANGE},
        // Within the device's limit but longer than Linux takes.
        {device(dir_.path()) + u"\\" + std::u16string(5000, u'b'), CREATE_ALWAYS,
         ERROR_FILENAME_EXCED_RANGE},
        {device(dir_.path()) + u"\\" + std::u16string(300, u'c'), CREATE_ALWAYS,
         ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        // Names the row by its length, as printing 100000 characters would bury the message.
        SCOPED_TRACE("a path of " + std::to_string(c.path.size()) + " characters");
        EXPECT_EQ(CreateFileW(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              c.disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A null pointer is a bad parameter, unlike the empty string above, which is a path that leads
    // nowhere.
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Files, ClosedHandlesFailAndNeverReachALaterFile) {
    std::string first = dir_.file("first"), second = dir_.file("second");
    write_file(first, "first");
    write_file(second, "second");
    // Held as a bare HANDLE because the test needs the value after closing it, and closes it twice
    // on purpose.
    HANDLE stale = open_file(first, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(stale, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(stale));
    // The next open may take the same slot and the same descriptor.
    ce::UniqueHandle later{open_file(second, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING)};
    ASSERT_TRUE(later.valid());

    char buffer[16];
    // A nonzero start shows that a failed read or write still sets the count to 0.
    DWORD moved = 99;
    EXPECT_FALSE(ReadFile(stale, buffer, sizeof buffer, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(moved, 0u);
    moved = 99;
    // If the old handle reached the later file, its first four bytes would change and the content
    // check at the end would read XXXXnd.
    EXPECT_FALSE(WriteFile(stale, "XXXX", 4, &moved, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(GetFileSize(stale, nullptr), INVALID_FILE_SIZE);
    // A second close has to fail as well, since otherwise it could close the file that now uses
    // the slot.
    EXPECT_FALSE(CloseHandle(stale));
    later.reset();
    EXPECT_EQ(read_file(second), "second");
}

TEST_F(Files, AHandleMovesBytesOnlyInTheDirectionsItWasOpenedFor) {
    std::string path = dir_.file("dir");
    write_file(path, "abc");
    char buffer[4];
    DWORD moved = 0;
    {
        // The scope closes this handle before the next open, so the two directions are tested one
        // at a time.
        ce::UniqueHandle h{open_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
        EXPECT_FALSE(WriteFile(h.get(), "x", 1, &moved, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    {
        ce::UniqueHandle h{open_file(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING)};
        EXPECT_FALSE(ReadFile(h.get(), buffer, sizeof buffer, &moved, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    ce::UniqueHandle h{open_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    // Overlapped reads are refused outright, even on a handle that is open for reading.
    OVERLAPPED overlapped{};
    EXPECT_FALSE(ReadFile(h.get(), buffer, sizeof buffer, &moved, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // None of the refused calls may have changed the file.
    EXPECT_EQ(read_file(path), "abc");
}

}  // namespace

// A disposition that may create or cut a file never goes through a symbolic
// link at the path's last name, dangling or not: the link and what it points
// to stay as they were. Opening an existing file follows links as before.
TEST_F(Files, CreatingNeverWritesThroughASymbolicLink) {
    const std::string victim = dir_.file("victim.txt");
    const std::string missing = dir_.file("missing.txt");
    const std::string link = dir_.file("link.txt");
    const std::string dangling = dir_.file("dangling.txt");
    write_file(victim, "keep me");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // This link's target does not exist, so a create that followed the link would bring
    // missing.txt into being.
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);

    // CREATE_NEW reports ERROR_FILE_EXISTS even for the dangling link, because the link itself
    // already takes the name. The other three are denied, and TRUNCATE_EXISTING on the dangling
    // link gets that same error rather than a file not found.
    struct Case {
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {CREATE_NEW, ERROR_FILE_EXISTS},
        {CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        for (const std::string& path : {link, dangling}) {
            SCOPED_TRACE(path + ", disposition " + std::to_string(c.disposition));
            ce::UniqueHandle h{open_file(path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition)};
            const DWORD error = GetLastError();
            EXPECT_FALSE(h.valid());
            if (h.valid()) {
                // Reached only when the open wrongly succeeded: the write then makes the damage
                // visible in the victim's content as well.
                DWORD written = 0;
                WriteFile(h.get(), "lost", 4, &written, nullptr);
            } else {
                EXPECT_EQ(error, c.error);
            }
        }
    }
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it; this shows that the link was not
    // replaced by a regular file of the same name.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // The contrast to the rows above: OPEN_EXISTING for reading goes through the same link to the
    // victim.
    ce::UniqueHandle read{open_file(link, GENERIC_READ, 0, OPEN_EXISTING)};
    EXPECT_TRUE(read.valid());
}
