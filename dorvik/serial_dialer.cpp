#include "serial_dialer.h"

#include <cassert>
#include <climits>
#include <cstring>
#include <new>

#include "ce/files.h"
#include "ce/handles.h"
#include "ce/invariant_guard.h"
#include "ce/sync.h"
#include "ce/ui.h"
#include "local_buffer.h"

namespace dorvik {
namespace {

constexpr const WCHAR* kReaderMutexName = TEXT("MutexToCloseReadThread");

// The longest the dialer waits for its reader at the end.
constexpr std::chrono::milliseconds kReaderWait{5000};

// The DCB's flag word but its reserved bits, which are kept as read: binary
// mode, parity checking on, no handshake of any kind, DTR and RTS on, and
// continuing after XOFF.
constexpr DWORD kSetFlags = DCB_BINARY | DCB_PARITY | DCB_DTR_CONTROL(DTR_CONTROL_ENABLE) |
                            DCB_TX_CONTINUE_ON_XOFF | DCB_RTS_CONTROL(RTS_CONTROL_ENABLE);

// The reader's events: first with carrier detect, then without it.
constexpr DWORD kFirstMask = EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING;
constexpr DWORD kLaterMask = EV_RXCHAR | EV_CTS | EV_DSR | EV_RING;

constexpr DWORD kChunk = 255;

constexpr size_t kFlagWordOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);

DWORD flag_word(const DCB& dcb) {
    DWORD word;
    std::memcpy(&word, reinterpret_cast<const BYTE*>(&dcb) + kFlagWordOffset, sizeof word);
    return word;
}

void set_flag_word(DCB& dcb, DWORD word) {
    std::memcpy(reinterpret_cast<BYTE*>(&dcb) + kFlagWordOffset, &word, sizeof word);
}

void show_error(const WCHAR* text) {
    MessageBoxW(nullptr, text, TEXT("Error"), MB_OK);
}

DWORD ms_until(PortLink::Clock::time_point deadline) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - PortLink::Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// What the reader takes in: kept in one local-heap block that grows with
// each chunk, and dropped with it. When the heap has no room the bytes are
// read and dropped all the same.
class ReceivedBytes {
  public:
    void append(const char* bytes, DWORD count) {
        if (size_ + count > capacity_ && !grow(size_ + count)) return;
        std::memcpy(static_cast<char*>(block_.get()) + size_, bytes, count);
        size_ += count;
    }

  private:
    bool grow(size_t needed) {
        size_t capacity = capacity_ ? capacity_ : kChunk + 1;
        while (capacity < needed) capacity *= 2;
        if (capacity > UINT_MAX) return false;
        LocalBuffer larger{LocalAlloc(LPTR, static_cast<UINT>(capacity))};
        if (!larger) return false;
        if (size_) std::memcpy(larger.get(), block_.get(), size_);
        block_ = std::move(larger);
        capacity_ = capacity;
        return true;
    }

    LocalBuffer block_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Reads what has arrived, chunk by chunk, until a read yields nothing.
void drain(const PortLink& link) {
    ReceivedBytes received;
    char chunk[kChunk + 1];
    for (;;) {
        DWORD count = 0;
        ReadFile(link.port(), chunk, kChunk, &count, nullptr);
        if (count == 0) return;
        received.append(chunk, count);
    }
}

// The reader's last act before it ends: closes its mutex handle when the
// dialer did not take it over, then tells the dialer.
class ReaderEnd {
  public:
    explicit ReaderEnd(PortLink& link) : link_(link) {}
    ~ReaderEnd() {
        if (own_mutex_) CloseHandle(own_mutex_);
        link_.mark_ended();
    }
    ReaderEnd(const ReaderEnd&) = delete;
    ReaderEnd& operator=(const ReaderEnd&) = delete;

    void keep_mutex(HANDLE mutex) { own_mutex_ = mutex; }

  private:
    PortLink& link_;
    HANDLE own_mutex_ = nullptr;
};

}  // namespace

bool PortLink::publish_mutex(HANDLE mutex) {
    std::lock_guard guard(lock_);
    const ce::InvariantGuard checked(*this);
    assert(!published_ && !ended_ && "invariant 2: published once, first thing");
    mutex_ = mutex;
    published_ = true;
    changed_.notify_all();
    return dialer_gone_;
}

void PortLink::mark_ended() {
    std::lock_guard guard(lock_);
    const ce::InvariantGuard checked(*this);
    assert(!ended_ && "invariant 2: the end is marked once");
    ended_ = true;
    changed_.notify_all();
}

HANDLE PortLink::take_mutex(Clock::time_point deadline) {
    std::unique_lock guard(lock_);
    const ce::InvariantGuard checked(*this);
    assert(!dialer_gone_ && "invariant 3: the dialer asks once");
    changed_.wait_until(guard, deadline, [&] { return published_ || ended_; });
    if (!published_) {
        dialer_gone_ = true;
        return nullptr;
    }
    return mutex_;
}

void PortLink::wait_end(Clock::time_point deadline) {
    std::unique_lock guard(lock_);
    const ce::InvariantGuard checked(*this);
    changed_.wait_until(guard, deadline, [&] { return ended_; });
}

void PortLink::check() const {
    assert((!ended_ || published_) && "invariant 2: an ended reader has published");
    assert((!mutex_ || published_) && "invariant 2: a mutex is known once published");
}

SerialDialer::SerialDialer() : Port(std::make_shared<PortLink>()) {
    Settings.DCBlength = sizeof(DCB);
}

// The reader ends when the port is closed; the wait for it, first for its
// mutex, then for the mutex's release, then for its last act, together never
// takes longer than kReaderWait.
SerialDialer::~SerialDialer() {
    if (!ReaderThread) return;
    const auto deadline = PortLink::Clock::now() + kReaderWait;
    ReaderMutex = Port->take_mutex(deadline);
    if (ReaderMutex) {
        WaitForSingleObject(ReaderMutex, ms_until(deadline));
        CloseHandle(ReaderMutex);
    }
    Port->wait_end(deadline);
}

// A file that opens but is no port (a regular file) counts as a port that
// did not open: nothing is written into it.
void SerialDialer::OpenPort(const WCHAR* port) {
    const HANDLE handle =
        CreateFileW(port, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_CHAR) {
        CloseHandle(handle);
    } else {
        Port->set_port(handle);
    }
    if (Port->port() == INVALID_HANDLE_VALUE) {
        show_error(TEXT("Unable to open the port"));
        return;
    }

    GetCommState(handle, &Settings);
    Settings.BaudRate = CBR_9600;
    Settings.ByteSize = 8;
    Settings.Parity = NOPARITY;
    Settings.StopBits = ONESTOPBIT;
    set_flag_word(Settings, (flag_word(Settings) & DCB_RESERVED_FLAGS) | kSetFlags);
    if (!SetCommState(handle, &Settings)) {
        show_error(TEXT("Unable to configure the serial port"));
        return;
    }

    GetCommTimeouts(handle, &Timeouts);
    Timeouts.ReadIntervalTimeout = MAXDWORD;
    Timeouts.ReadTotalTimeoutMultiplier = 0;
    Timeouts.ReadTotalTimeoutConstant = 0;
    Timeouts.WriteTotalTimeoutMultiplier = 10;
    Timeouts.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(handle, &Timeouts)) {
        show_error(TEXT("Unable to set the time-out parameters"));
        return;
    }

    EscapeCommFunction(handle, SETDTR);
    EscapeCommFunction(handle, SETRTS);

    // The reader's own share of the port, handed over with the thread; no
    // room for it is a reader that cannot be started.
    std::unique_ptr<std::shared_ptr<PortLink>> share{new (std::nothrow)
                                                         std::shared_ptr<PortLink>(Port)};
    DWORD id = 0;
    if (share)
        ReaderThread = CreateThread(nullptr, 0, &SerialDialer::ReadLoop, share.get(), 0, &id);
    if (!ReaderThread) {
        show_error(TEXT("Unable to create the read thread"));
        return;
    }
    share.release();
    CloseHandle(ReaderThread);
}

void SerialDialer::SendLine(const char* text) {
    const size_t length = std::strlen(text);
    LocalBuffer line{LocalAlloc(LPTR, static_cast<UINT>(length + 2))};
    if (!line) return;
    auto* bytes = static_cast<char*>(line.get());
    std::memcpy(bytes, text, length);
    bytes[length] = '\r';
    bytes[length + 1] = '\n';
    DWORD written = 0;
    WriteFile(Port->port(), bytes, static_cast<DWORD>(length + 2), &written, nullptr);
}

// A port that will not close keeps its handle; its reader is stopped all the
// same, told first and then woken from its wait by a change of mask.
void SerialDialer::ClosePort() {
    const HANDLE handle = Port->port();
    if (handle == INVALID_HANDLE_VALUE) return;
    if (CloseHandle(handle)) {
        Port->set_port(INVALID_HANDLE_VALUE);
        return;
    }
    Port->give_up();
    SetCommMask(handle, 0);
}

namespace {

// The reader's whole work, until the port is closed or given up; when it
// returns, everything the reader held is released and the dialer told.
void read_until_stopped(std::shared_ptr<PortLink> link) {
    ReaderEnd end(*link);
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, kReaderMutexName);
    if (link->publish_mutex(mutex)) end.keep_mutex(mutex);
    SetCommMask(link->port(), kFirstMask);
    while (!link->stopping()) {
        DWORD events = 0;
        WaitCommEvent(link->port(), &events, nullptr);
        SetCommMask(link->port(), kLaterMask);
        if (events & EV_RXCHAR) drain(*link);
    }
    ReleaseMutex(mutex);
}

}  // namespace

// The device's ExitThread destroys nothing, so the reader calls it with
// nothing left to destroy: its work and its share of the port are done with
// before.
DWORD WINAPI SerialDialer::ReadLoop(LPVOID share) {
    read_until_stopped(std::move(*std::unique_ptr<std::shared_ptr<PortLink>>(
        static_cast<std::shared_ptr<PortLink>*>(share))));
    ExitThread(1);
}

}  // namespace dorvik
