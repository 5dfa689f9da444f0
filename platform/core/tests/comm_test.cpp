#include "ce/comm.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>
#include <type_traits>

#include "ce/errors.h"
#include "ce/handles.h"
#include "ce/internal/paths.h"
#include "ce/testing/pseudo_terminal.h"
#include "ce/unique_handle.h"

namespace {

using namespace std::chrono_literals;

// A port call made on a thread of its own, so that a call that never returns
// fails the test instead of hanging it. The call gets its handle by value
// when the thread starts: the test may close the port while it runs.
template <class Result>
struct Pending {
    std::future<Result> result;
    pid_t thread;  // the Linux id of the thread that makes the call
};

template <class Call>
Pending<std::invoke_result_t<Call>> start(Call call) {
    std::promise<pid_t> started;
    std::future<pid_t> thread = started.get_future();
    auto result = std::async(std::launch::async, [call, started = std::move(started)]() mutable {
        started.set_value(static_cast<pid_t>(gettid()));
        return call();
    });
    return {std::move(result), thread.get()};
}

// Whether `thread` sleeps in poll, where the port's reads, writes and event
// waits wait; its system call as /proc shows it ("running" while it runs).
bool sleeps_in_poll(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    if (!(file >> number)) return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// Waits until the call sleeps in the port's poll: it is then pending, neither
// failed at once nor yet to begin. False when it ended instead, or was not
// seen there within a minute.
template <class Result>
bool is_pending(const Pending<Result>& call) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < limit) {
        if (call.result.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
            return false;
        if (sleeps_in_poll(call.thread)) return true;
    }
    return false;
}

// A port over the slave of a fresh pseudo-terminal; the test is the far end.
class Comm : public ::testing::Test {
  protected:
    void SetUp() override {
        port_.reset(CreateFileW(line_.device_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(port_.valid()) << GetLastError();
    }

    void set_timeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        COMMTIMEOUTS t{interval, multiplier, constant, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(port_.get(), &t));
    }

    // A read of up to `size` bytes: whether it succeeded, what it read and
    // the last error it left.
    auto read_async(DWORD size) {
        return start([port = port_.get(), size] {
            std::string buffer(size, '\0');
            DWORD read = 0;
            BOOL ok = ReadFile(port, buffer.data(), size, &read, nullptr);
            return std::make_tuple(ok, buffer.substr(0, read), GetLastError());
        });
    }

    // An event wait: whether it succeeded, the events it found and the last
    // error it left.
    auto wait_event_async() {
        return start([port = port_.get()] {
            DWORD found = 99;
            BOOL ok = WaitCommEvent(port, &found, nullptr);
            return std::make_tuple(ok, found, GetLastError());
        });
    }

    // Closes the port while an event wait is pending: the wait ends at once,
    // aborted, with no events.
    void expect_close_to_abort_a_wait() {
        auto pending = wait_event_async();
        EXPECT_TRUE(is_pending(pending));
        ASSERT_TRUE(CloseHandle(port_.release()));
        ASSERT_EQ(pending.result.wait_for(60s), std::future_status::ready);
        auto [ok, found, error] = pending.result.get();
        EXPECT_FALSE(ok);
        EXPECT_EQ(found, 0u);
        EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
    }

    ce::testing::PseudoTerminal line_;
    ce::UniqueHandle port_;
};

DCB state_of(HANDLE port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(port, &dcb));
    return dcb;
}

// A pseudo-terminal takes rates, stop bits, handshake, XON/XOFF, parity
// checking and raw mode; it keeps eight data bits without parity whatever it
// is told (see the framing cases below and in DcbTermios).
TEST_F(Comm, StateReachesTheLineAndReadsBack) {
    struct Case {
        DWORD rate;
        speed_t speed;
        BYTE stop;
        bool cts, out_x, in_x, parity_check;
        tcflag_t cflag_set, cflag_clear, iflag_set, iflag_clear;
    } cases[] = {
        {9600, B9600, ONESTOPBIT, false, false, false, true, CS8 | CREAD | CLOCAL,
         PARENB | CSTOPB | CRTSCTS, INPCK, IXON | IXOFF | ICRNL},
        {115200, B115200, TWOSTOPBITS, true, false, false, false, CS8 | CSTOPB | CRTSCTS, PARENB, 0,
         INPCK | IXON | IXOFF},
        {1200, B1200, ONE5STOPBITS, false, true, true, true, CSTOPB, CRTSCTS, INPCK | IXON | IXOFF,
         0},
        {57600, B57600, ONESTOPBIT, false, false, true, false, CREAD, CRTSCTS | CSTOPB, IXOFF,
         IXON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate));
        DCB dcb = state_of(port_.get());
        dcb.BaudRate = c.rate;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = c.stop;
        dcb.fOutxCtsFlow = c.cts;
        dcb.fRtsControl = c.cts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        dcb.fOutX = c.out_x;
        dcb.fInX = c.in_x;
        dcb.fParity = c.parity_check;
        dcb.fBinary = 1;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.EvtChar = 'x';
        ASSERT_TRUE(SetCommState(port_.get(), &dcb));

        termios t = line_.settings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & c.cflag_set, c.cflag_set);
        EXPECT_EQ(t.c_cflag & c.cflag_clear, 0u);
        EXPECT_EQ(t.c_iflag & c.iflag_set, c.iflag_set);
        EXPECT_EQ(t.c_iflag & c.iflag_clear, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);

        DCB back = state_of(port_.get());
        EXPECT_EQ(back.BaudRate, c.rate);
        EXPECT_EQ(back.ByteSize, 8);
        EXPECT_EQ(back.Parity, NOPARITY);
        EXPECT_EQ(back.StopBits, c.stop == ONESTOPBIT ? ONESTOPBIT : TWOSTOPBITS);
        EXPECT_EQ(back.fOutxCtsFlow, c.cts);
        EXPECT_EQ(back.fRtsControl, c.cts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE);
        EXPECT_EQ(back.fOutX, c.out_x);
        EXPECT_EQ(back.fInX, c.in_x);
        EXPECT_EQ(back.fParity, c.parity_check);
        EXPECT_EQ(back.fBinary, 1u);
        EXPECT_EQ(back.EvtChar, 'x');  // kept with the port
    }
}

TEST_F(Comm, BinaryModeMakesACookedLineRaw) {
    termios cooked = line_.settings();
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_iflag |= ICRNL;
    line_.set_settings(cooked);
    DCB dcb = state_of(port_.get());
    EXPECT_EQ(dcb.fBinary, 0u);
    dcb.fBinary = 1;
    ASSERT_TRUE(SetCommState(port_.get(), &dcb));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port_.get(), "a\nb", 3, &written, nullptr));
    EXPECT_EQ(line_.read(3, 10s), "a\nb");
}

TEST_F(Comm, StatesTheLineCannotTakeLeaveItAsItWas) {
    struct Case {
        const char* why;
        void (*spoil)(DCB&);
    } cases[] = {
        {"no such rate", [](DCB& d) { d.BaudRate = 12345; }},
        {"nine data bits", [](DCB& d) { d.ByteSize = 9; }},
        {"four data bits", [](DCB& d) { d.ByteSize = 4; }},
        {"unknown parity", [](DCB& d) { d.Parity = 5; }},
        {"unknown stop bits", [](DCB& d) { d.StopBits = 3; }},
        {"XON is XOFF", [](DCB& d) { d.fOutX = 1, d.XonChar = d.XoffChar = 0x11; }},
        // Valid, but more than a pseudo-terminal takes: it keeps 8N.
        {"seven bits, even parity", [](DCB& d) { d.ByteSize = 7, d.Parity = EVENPARITY; }},
    };
    DCB good = state_of(port_.get());
    good.BaudRate = 4800;
    ASSERT_TRUE(SetCommState(port_.get(), &good));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DCB bad = good;
        bad.BaudRate = 38400;  // would change the rate if anything went through
        c.spoil(bad);
        EXPECT_FALSE(SetCommState(port_.get(), &bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        termios t = line_.settings();
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    }
}

TEST_F(Comm, ReadTimeouts) {
    // At once: what has arrived, possibly nothing.
    set_timeouts(MAXDWORD, 0, 0);
    char buffer[64];
    DWORD read = 99;
    EXPECT_TRUE(ReadFile(port_.get(), buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    line_.write("abc");
    std::string got;
    while (got.size() < 3) {
        ASSERT_TRUE(ReadFile(port_.get(), buffer, sizeof buffer, &read, nullptr));
        got.append(buffer, read);
    }
    EXPECT_EQ(got, "abc");

    // The first byte ends the read; nothing at all ends it after the constant.
    set_timeouts(MAXDWORD, MAXDWORD, 50);
    EXPECT_TRUE(ReadFile(port_.get(), buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    auto first = read_async(10);
    line_.write("z");
    auto [ok, text, first_error] = first.result.get();
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "z");

    // A total time-out gives the bytes that came.
    set_timeouts(0, 0, 100);
    line_.write("xy");
    auto partial = read_async(10);
    auto [partial_ok, partial_text, partial_error] = partial.result.get();
    EXPECT_TRUE(partial_ok);
    EXPECT_EQ(partial_text, "xy");

    // Without time-outs a read waits for all its bytes.
    set_timeouts(0, 0, 0);
    auto whole = read_async(6);
    line_.write("123");
    EXPECT_TRUE(is_pending(whole));
    line_.write("456");
    auto [whole_ok, whole_text, whole_error] = whole.result.get();
    EXPECT_TRUE(whole_ok);
    EXPECT_EQ(whole_text, "123456");
}

TEST_F(Comm, AWriteThatCannotFinishTimesOut) {
    COMMTIMEOUTS t{0, 0, 0, 0, 100};
    ASSERT_TRUE(SetCommTimeouts(port_.get(), &t));
    // Nobody reads the far end: the line fills up.
    std::string lots(4 << 20, 'x');
    DWORD written = 0;
    EXPECT_FALSE(
        WriteFile(port_.get(), lots.data(), static_cast<DWORD>(lots.size()), &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, lots.size());
}

// Each wait is seen pending in the port's poll before what should end it
// happens, and a wait that the close ends says so: a call that failed at
// once, or began only after the close, fails these tests.
TEST_F(Comm, EventWaitsEndOnInputAMaskChangeOrTheClose) {
    DWORD mask = 0;
    EXPECT_TRUE(GetCommMask(port_.get(), &mask));
    EXPECT_EQ(mask, 0u);
    DWORD events = 99;
    EXPECT_FALSE(WaitCommEvent(port_.get(), &events, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_TRUE(SetCommMask(port_.get(), EV_RXCHAR | EV_CTS | EV_RLSD));
    auto input = wait_event_async();
    EXPECT_TRUE(is_pending(input));
    line_.write("q");
    ASSERT_EQ(input.result.wait_for(60s), std::future_status::ready);
    auto [input_ok, input_events, input_error] = input.result.get();
    EXPECT_TRUE(input_ok);
    EXPECT_EQ(input_events, EV_RXCHAR);
    char c;
    DWORD read = 0;
    set_timeouts(MAXDWORD, 0, 0);
    ASSERT_TRUE(ReadFile(port_.get(), &c, 1, &read, nullptr));

    auto changed = wait_event_async();
    EXPECT_TRUE(is_pending(changed));
    ASSERT_TRUE(SetCommMask(port_.get(), EV_RXCHAR));
    ASSERT_EQ(changed.result.wait_for(60s), std::future_status::ready);
    auto [changed_ok, changed_events, changed_error] = changed.result.get();
    EXPECT_FALSE(changed_ok);
    EXPECT_EQ(changed_events, 0u);
    EXPECT_EQ(changed_error, ERROR_OPERATION_ABORTED);

    expect_close_to_abort_a_wait();
}

TEST_F(Comm, AHungUpLineReportsNoInput) {
    int slave = open(line_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    const int hung = ioctl(slave, TIOCVHANGUP);
    close(slave);
    if (hung != 0) GTEST_SKIP() << "hanging up a line needs CAP_SYS_ADMIN";
    ASSERT_TRUE(SetCommMask(port_.get(), EV_RXCHAR));
    expect_close_to_abort_a_wait();
}

TEST_F(Comm, AReadPendingAtTheCloseEndsAtOnce) {
    set_timeouts(0, 0, 0);
    auto pending = read_async(10);
    EXPECT_TRUE(is_pending(pending));
    ASSERT_TRUE(CloseHandle(port_.release()));
    ASSERT_EQ(pending.result.wait_for(60s), std::future_status::ready);
    auto [ok, text, error] = pending.result.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "");
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
}

TEST_F(Comm, CallsOnAClosedPortFailAtOnce) {
    HANDLE port = port_.release();
    ASSERT_TRUE(CloseHandle(port));
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    DWORD value = 99;
    char buffer[8];
    EXPECT_FALSE(GetCommState(port, &dcb));
    EXPECT_FALSE(SetCommState(port, &dcb));
    EXPECT_FALSE(GetCommTimeouts(port, &timeouts));
    EXPECT_FALSE(SetCommTimeouts(port, &timeouts));
    EXPECT_FALSE(EscapeCommFunction(port, SETDTR));
    EXPECT_FALSE(SetCommMask(port, EV_RXCHAR));
    EXPECT_FALSE(WaitCommEvent(port, &value, nullptr));
    EXPECT_EQ(value, 0u);
    value = 99;
    EXPECT_FALSE(ReadFile(port, buffer, sizeof buffer, &value, nullptr));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Comm, ModemLinesOfAPseudoTerminal) {
    for (DWORD function : {SETDTR, CLRDTR, SETRTS, CLRRTS}) {
        EXPECT_FALSE(EscapeCommFunction(port_.get(), function)) << function;
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << function;
    }
    EXPECT_FALSE(EscapeCommFunction(port_.get(), 77));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // DTR and RTS settings are kept.
    DCB dcb = state_of(port_.get());
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    ASSERT_TRUE(SetCommState(port_.get(), &dcb));
    DCB back = state_of(port_.get());
    EXPECT_EQ(back.fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(back.fRtsControl, RTS_CONTROL_DISABLE);
}

TEST_F(Comm, APortOpenedWithoutSharingIsOpenedOnce) {
    EXPECT_EQ(CreateFileW(line_.device_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(Comm, FileCallsRefuseAPortAndPortCallsAFile) {
    DCB dcb{};
    EXPECT_EQ(GetFileSize(port_.get(), nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    ce::UniqueHandle file{CreateFileW(u"\\proc\\self\\cmdline", GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_TRUE(file.valid());
    EXPECT_FALSE(GetCommState(file.get(), &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PortNames, ComNamesMapOntoDevices) {
    struct Case {
        std::u16string name;
        bool is_port;
        std::string path;
    } cases[] = {
        {u"COM1:", true, "/dev/ttyS0"},
        {u"com9:", true, "/dev/ttyS8"},
        {u"Com4:", true, "/tmp/configured"},
        {u"COM4:", true, "/tmp/configured"},
        {u"COM1", false, ""},
        {u"COM0:", false, ""},
        {u"COM10:", false, ""},
        {u"\\dev\\ttyS0", false, ""},
        {u"LPT1:", false, ""},
    };
    setenv("CE_COM4", "/tmp/configured", 1);
    setenv("CE_COM9", "", 1);  // empty: not configured
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(ce::com_port_path(c.name, path), c.is_port);
        if (c.is_port) {
            EXPECT_EQ(path, c.path);
        }
    }
    unsetenv("CE_COM4");
    unsetenv("CE_COM9");
}

TEST(PortNames, AConfiguredNameOpensItsTerminalAndNothingElse) {
    ce::testing::PseudoTerminal line;
    setenv("CE_COM7", line.slave_path().c_str(), 1);
    ce::UniqueHandle port{
        CreateFileW(u"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    ASSERT_TRUE(port.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port.get(), "AT", 2, &written, nullptr));
    EXPECT_EQ(line.read(2, 10s), "AT");

    setenv("CE_COM7", "/proc/self/cmdline", 1);
    EXPECT_EQ(CreateFileW(u"COM7:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    unsetenv("CE_COM7");
}

}  // namespace
