#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "ce/comm.h"
#include "ce/files.h"
#include "ce/handles.h"
#include "ce/sync.h"
#include "ce/testing/library.h"
#include "ce/testing/pseudo_terminal.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"
#include "ce/types.h"
#include "ce/unique_handle.h"

namespace {

using namespace std::chrono_literals;
using ce::testing::call_name;
using ce::testing::field;

using IRDialFunction = int32_t(const WCHAR*, const WCHAR*, int32_t);

// The reader's ExitThread is its very last act, after it has let the dialer
// go, so it may come after IRDial has returned: the lines of `name` once
// there is one (none after a minute).
std::vector<std::string> once_traced(const ce::testing::TraceCapture& trace,
                                     const std::string& name) {
    for (int waited = 0; waited < 60000; ++waited) {
        std::vector<std::string> lines = trace.calls(name);
        if (!lines.empty()) return lines;
        Sleep(1);
    }
    return {};
}

// The reader's mutex has one name on the whole device: the dials of test
// processes running side by side take turns.
class DialTurn {
  public:
    DialTurn() : mutex_(CreateMutexW(nullptr, FALSE, u"ce-test-dialer-turn")) {
        const DWORD taken = WaitForSingleObject(mutex_.get(), INFINITE);
        if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED)
            throw std::runtime_error("no turn to dial");
    }
    ~DialTurn() { ReleaseMutex(mutex_.get()); }
    DialTurn(const DialTurn&) = delete;
    DialTurn& operator=(const DialTurn&) = delete;

  private:
    ce::UniqueHandle mutex_;
};

// Dorvik.dll as the host application loads it, a pseudo-terminal whose far
// end the test plays, and the trace of every platform call.
class Dialer : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("CE_MESSAGEBOX", "auto", 1);
        termios t = line_.settings();
        cfsetspeed(&t, B115200);
        line_.set_settings(t);
    }
    void TearDown() override {
        ce::testing::set_fault_plan("");
        unsetenv("CE_MESSAGEBOX");
    }

    int32_t dial(const WCHAR* number, int32_t mode, const WCHAR* port = nullptr) {
        const std::u16string device = line_.device_path();
        return ir_dial_(number, port ? port : device.c_str(), mode);
    }

    // The trace lines in order, with the index of each call's first line.
    std::vector<std::string> lines() const { return trace_.lines(); }
    std::vector<std::string> calls(const std::string& name) const { return trace_.calls(name); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const std::string& line : trace_.lines()) out.push_back(call_name(line));
        return out;
    }
    static ptrdiff_t index_of(const std::vector<std::string>& list, const std::string& name) {
        auto it = std::find(list.begin(), list.end(), name);
        return it == list.end() ? -1 : it - list.begin();
    }

    DialTurn turn_;  // first in, last out: before and after the trace
    ce::testing::Library dorvik_{"Dorvik.dll"};
    IRDialFunction* ir_dial_ = dorvik_.get<IRDialFunction>("IRDial");
    ce::testing::PseudoTerminal line_;
    ce::testing::TempDir dir_;
    ce::testing::TraceCapture trace_{dir_.file("trace.jsonl")};
};

TEST_F(Dialer, TheLineOnTheWireForEachMode) {
    struct Case {
        const WCHAR* number;  // NULL: the host application's empty text
        int32_t mode;
        std::string wire;
    } cases[] = {
        {u"123", 0, "123;\r\n"},
        {u"123", 1, "123\r\n"},
        {u"0301234567", 2, "0301234567;\r\n"},
        {u"*31#555", -1, "*31#555;\r\n"},
        {u"", 0, ";\r\n"},
        {u"", 1, "\r\n"},
        {nullptr, 0, ";\r\n"},
        // The device's code page: é and € have bytes of their own, Ω has none.
        {u"9\u00e9\u20ac\u03a9", 1, "9\xE9\x80?\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", wire \"" + c.wire + "\"");
        EXPECT_EQ(dial(c.number, c.mode), 0);
        // Everything was written before IRDial returned: no waiting here.
        EXPECT_EQ(line_.read_available(), c.wire);
    }
    EXPECT_TRUE(calls("MessageBoxW").empty());
}

// A runtime that cannot convert the number fails the conversion; the number
// is then dialed as an empty one, never in part.
TEST_F(Dialer, ANumberThatCannotBeConvertedIsDialedEmpty) {
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ce::testing::TraceCapture trace(dir_.file("trace-unconverted-" + std::to_string(mode)));
        ASSERT_TRUE(ce::testing::set_fault_plan("wcstombs#1=1113"));
        EXPECT_EQ(dial(u"12\u20ac3", mode), 0);
        ce::testing::set_fault_plan("");
        ASSERT_EQ(trace.calls("wcstombs").size(), 1u);
        EXPECT_EQ(field(trace.calls("wcstombs")[0], "result"), "-1");
        EXPECT_EQ(line_.read_available(), mode == 1 ? "\r\n" : ";\r\n");
        EXPECT_TRUE(trace.calls("MessageBoxW").empty());
    }
}

TEST_F(Dialer, ThePortIsSetUpWhateverItWasBefore) {
    termios before = line_.settings();
    before.c_cflag |= CRTSCTS | CSTOPB;
    before.c_iflag |= IXON | IXOFF | ICRNL;
    before.c_lflag |= ICANON | ECHO;
    before.c_oflag |= OPOST | ONLCR;
    line_.set_settings(before);

    EXPECT_EQ(dial(u"42", 0), 0);

    termios after = line_.settings();
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(after.c_iflag & INPCK, static_cast<tcflag_t>(INPCK));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);
    EXPECT_EQ(line_.read_available(), "42;\r\n");

    // The flag word: the bits of 0xFFFF9093 kept as read, then 0x1093 set.
    auto read = calls("GetCommState");
    auto set = calls("SetCommState");
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(set.size(), 1u);
    const uint32_t read_flags = std::stoul(field(read[0], "flags"), nullptr, 16);
    const uint32_t set_flags = std::stoul(field(set[0], "flags"), nullptr, 16);
    EXPECT_NE(read_flags & 0x2304, 0u) << "handshake and XON/XOFF were on before";
    EXPECT_EQ(set_flags, (read_flags & 0xFFFF9093u) | 0x1093u);
    EXPECT_EQ(field(set[0], "baud"), "9600");
    EXPECT_EQ(field(set[0], "byte_size"), "8");
    EXPECT_EQ(field(set[0], "parity"), "0");
    EXPECT_EQ(field(set[0], "stop_bits"), "0");

    auto timeouts = calls("SetCommTimeouts");
    ASSERT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(field(timeouts[0], "read_interval"), "4294967295");
    EXPECT_EQ(field(timeouts[0], "read_multiplier"), "0");
    EXPECT_EQ(field(timeouts[0], "read_constant"), "0");
    EXPECT_EQ(field(timeouts[0], "write_multiplier"), "10");
    EXPECT_EQ(field(timeouts[0], "write_constant"), "1000");

    // DTR, then RTS; a pseudo-terminal has no such lines and says so.
    auto escapes = calls("EscapeCommFunction");
    ASSERT_EQ(escapes.size(), 2u);
    EXPECT_EQ(field(escapes[0], "function"), std::to_string(SETDTR));
    EXPECT_EQ(field(escapes[1], "function"), std::to_string(SETRTS));
    EXPECT_EQ(field(escapes[0], "result"), "false");
}

TEST_F(Dialer, TheAnswerIsReadInChunksAndDropped) {
    // The far end's answer is waiting when the reader starts: 3 full chunks
    // and some.
    const std::string answer(3 * 255 + 90, 'A');
    line_.write(answer);
    EXPECT_EQ(dial(u"5", 0), 0);
    EXPECT_EQ(line_.read_available(), "5;\r\n");

    size_t total = 0, full_chunks = 0;
    for (const std::string& read : calls("ReadFile")) {
        EXPECT_EQ(field(read, "size"), "255");
        const size_t n = std::stoul(field(read, "read"));
        total += n;
        full_chunks += n == 255;
    }
    EXPECT_EQ(total, answer.size());
    EXPECT_GE(full_chunks, 3u);
    // Collected in one block that grew with the chunks, and freed.
    EXPECT_EQ(calls("LocalAlloc").size(), calls("LocalFree").size());
}

TEST_F(Dialer, TheReaderHasEndedWhenTheCallReturns) {
    EXPECT_EQ(dial(u"1", 0), 0);
    auto exits = once_traced(trace_, "ExitThread");
    const auto order = names();
    const std::string port = field(calls("CreateFileW").at(0), "result");

    auto mutexes = calls("CreateMutexW");
    ASSERT_EQ(mutexes.size(), 1u);
    EXPECT_EQ(field(mutexes[0], "name"), "MutexToCloseReadThread");
    EXPECT_EQ(field(mutexes[0], "initial_owner"), "true");
    const std::string mutex = field(mutexes[0], "result");

    // The port's close, then the reader's end, then the dialer's wait on the
    // reader's mutex ended by its release, not by the time-out.
    ptrdiff_t close_port = -1;
    auto all = lines();
    for (size_t i = 0; i < all.size(); ++i)
        if (call_name(all[i]) == "CloseHandle" && field(all[i], "handle") == port)
            close_port = static_cast<ptrdiff_t>(i);
    ASSERT_GE(close_port, 0);
    EXPECT_EQ(field(all[close_port], "result"), "true");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(field(exits[0], "code"), "1");
    // The device's ExitThread destroys nothing: the reader has let go of
    // everything it held before it calls it.
    EXPECT_EQ(field(exits[0], "frames_with_cleanup"), "0");
    EXPECT_LT(close_port, index_of(order, "ExitThread"));
    auto releases = calls("ReleaseMutex");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(field(releases[0], "result"), "true");
    auto waits = calls("WaitForSingleObject");
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(field(waits[0], "handle"), mutex);
    EXPECT_LE(std::stoul(field(waits[0], "ms")), 5000u);
    EXPECT_EQ(field(waits[0], "result"), "0");
    EXPECT_EQ(field(calls("CloseHandle").back(), "handle"), mutex);

    // The port is free again.
    ce::UniqueHandle again{CreateFileW(line_.device_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                       nullptr, OPEN_EXISTING, 0, nullptr)};
    EXPECT_TRUE(again.valid());
}

TEST_F(Dialer, EachFailingStepIsShownAndTheDialGoesOn) {
    struct Case {
        const char* plan;
        const char* message;  // "" for none
        std::vector<std::string> made;
        std::vector<std::string> not_made;
        bool line_goes_out;
        speed_t speed_after;
    } cases[] = {
        {"CreateFileW#1=2",
         "Unable to open the port",
         {"WriteFile", "Sleep"},
         {"GetCommState", "SetCommState", "CreateThread", "CloseHandle", "WaitForSingleObject"},
         false,
         B115200},
        {"SetCommState#1=31",
         "Unable to configure the serial port",
         {"WriteFile", "Sleep", "CloseHandle"},
         {"GetCommTimeouts", "SetCommTimeouts", "EscapeCommFunction", "CreateThread"},
         true,
         B115200},
        {"SetCommTimeouts#1=31",
         "Unable to set the time-out parameters",
         {"WriteFile", "Sleep", "CloseHandle"},
         {"EscapeCommFunction", "CreateThread"},
         true,
         B9600},
        {"CreateThread#1=8",
         "Unable to create the read thread",
         {"EscapeCommFunction", "WriteFile", "Sleep", "CloseHandle"},
         {"CreateMutexW", "WaitForSingleObject"},
         true,
         B9600},
        {"WriteFile#1=29",
         "",
         {"CreateThread", "Sleep", "CloseHandle", "ExitThread"},
         {"MessageBoxW"},
         false,
         B9600},
        // A reader without its mutex is awaited through its end alone.
        {"CreateMutexW#1=8",
         "",
         {"CreateThread", "CloseHandle", "ExitThread"},
         {"WaitForSingleObject", "MessageBoxW"},
         true,
         B9600},
        {"LocalAlloc#1=8",
         "",
         {"CreateThread", "Sleep", "CloseHandle", "ExitThread"},
         {"WriteFile", "MessageBoxW"},
         false,
         B9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        termios fresh = line_.settings();
        cfsetspeed(&fresh, B115200);
        line_.set_settings(fresh);
        ce::testing::TraceCapture trace(dir_.file(std::string("trace-") + c.plan));
        ASSERT_TRUE(ce::testing::set_fault_plan(c.plan));
        EXPECT_EQ(dial(u"77", 0), 0);
        ce::testing::set_fault_plan("");
        if (std::count(c.made.begin(), c.made.end(), "ExitThread"))
            once_traced(trace, "ExitThread");

        auto boxes = trace.calls("MessageBoxW");
        if (*c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(field(boxes[0], "text"), c.message);
            EXPECT_EQ(field(boxes[0], "caption"), "Error");
            EXPECT_EQ(field(boxes[0], "type"), "0x00000000");
            EXPECT_EQ(field(boxes[0], "owner"), "0x00000000");
        }
        for (const std::string& name : c.made)
            EXPECT_FALSE(trace.calls(name).empty()) << name << " was not made";
        for (const std::string& name : c.not_made)
            EXPECT_TRUE(trace.calls(name).empty()) << name << " was made";
        EXPECT_EQ(field(trace.calls("Sleep").at(0), "ms"), "500");
        EXPECT_EQ(line_.read_available(), c.line_goes_out ? "77;\r\n" : "");
        termios after = line_.settings();
        EXPECT_EQ(cfgetospeed(&after), c.speed_after);
    }
}

TEST_F(Dialer, APortThatDoesNotExist) {
    int attempt = 0;
    for (const WCHAR* port : {u"\\dev\\ce-no-such-port", u"COM9:", u""}) {
        ce::testing::TraceCapture trace(dir_.file("trace-missing-" + std::to_string(++attempt)));
        setenv("CE_COM9", "/dev/ce-no-such-port", 1);
        EXPECT_EQ(dial(u"1", 0, port), 0);
        unsetenv("CE_COM9");
        auto boxes = trace.calls("MessageBoxW");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(field(boxes[0], "text"), "Unable to open the port");
        auto writes = trace.calls("WriteFile");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(field(writes[0], "result"), "false");
        EXPECT_EQ(field(trace.calls("Sleep").at(0), "ms"), "500");
    }
    auto ir_dial = ir_dial_;
    EXPECT_EQ(ir_dial(u"1", nullptr, 0), 0);
}

// A regular file is no port, even when it opens: the dial shows the failed
// open and writes nothing into the file.
TEST_F(Dialer, ARegularFileIsNoPort) {
    const std::string file = dir_.file("not-a-port.txt");
    ce::testing::write_file(file, "the file's own text, longer than the line");
    std::u16string path;
    for (const char c : file) path += c == '/' ? u'\\' : static_cast<char16_t>(c);
    EXPECT_EQ(dial(u"0123456789", 0, path.c_str()), 0);
    auto boxes = calls("MessageBoxW");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(field(boxes[0], "text"), "Unable to open the port");
    EXPECT_TRUE(calls("SetCommState").empty());
    EXPECT_TRUE(calls("CreateThread").empty());
    EXPECT_EQ(ce::testing::read_file(file), "the file's own text, longer than the line");
    // The file is not left open either.
    ce::UniqueHandle again{CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr)};
    EXPECT_TRUE(again.valid());
}

TEST_F(Dialer, APortThatWillNotCloseStillStopsItsReader) {
    // The first close is the thread handle's, right after the reader's start;
    // the second is the port's.
    ASSERT_TRUE(ce::testing::set_fault_plan("CloseHandle#2=31"));
    EXPECT_EQ(dial(u"8", 1), 0);
    ce::testing::set_fault_plan("");
    EXPECT_EQ(line_.read_available(), "8\r\n");

    const std::string port = field(calls("CreateFileW").at(0), "result");
    auto closes = calls("CloseHandle");
    ASSERT_GE(closes.size(), 2u);
    EXPECT_EQ(field(closes[1], "handle"), port);
    EXPECT_EQ(field(closes[1], "result"), "false");
    auto exits = once_traced(trace_, "ExitThread");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(field(exits[0], "code"), "1");
    EXPECT_EQ(field(calls("WaitForSingleObject").at(0), "result"), "0");

    // The port stayed open: only now does it close.
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoul(port, nullptr, 16)));
    EXPECT_EQ(CreateFileW(line_.device_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(handle));
}

}  // namespace
