// The state of one dial: the port, its settings and its reader thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "ce/comm.h"
#include "ce/types.h"

namespace dorvik {

// The port as a dialer and its reader thread share it. Each holds a share of
// it, so the reader never reaches the dialer itself, and a reader that is
// late or cannot be stopped outlives its dialer safely.
// Invariants (check() asserts what 2 leaves in the link's state, under
// `lock_`, where each exchange begins and ends, and each exchange asserts
// that it happens once, for 2 and 3; when `port_` changes, 1, is a matter of
// the dialer's steps, not of the state):
//  1. `port_` is INVALID_HANDLE_VALUE before the open and after the close.
//     The reader reads it before each platform call and stops when it is
//     INVALID_HANDLE_VALUE or when the dialer has given the port up.
//  2. The reader publishes its mutex once, first thing, and marks its end
//     once, last thing; both under `lock_`, waking `changed_`. So a reader
//     that has ended has published, and a mutex is known only once
//     published.
//  3. The reader's mutex handle is closed exactly once: by the dialer when it
//     took the handle, by the reader when the dialer stopped waiting first.
//     The dialer stops waiting only while nothing is published, so the two
//     never both close it.
class PortLink {
  public:
    using Clock = std::chrono::steady_clock;

    HANDLE port() const { return port_.load(); }
    void set_port(HANDLE port) { port_.store(port); }
    // Stops the reader of a port that stays open.
    void give_up() { given_up_.store(true); }
    bool stopping() const { return port_.load() == INVALID_HANDLE_VALUE || given_up_.load(); }

    // The reader's side. publish_mutex returns whether the reader closes
    // the handle itself.
    bool publish_mutex(HANDLE mutex);
    void mark_ended();

    // The dialer's side. take_mutex waits until the reader has published its
    // mutex, or until `deadline`; NULL when it has none by then.
    HANDLE take_mutex(Clock::time_point deadline);
    void wait_end(Clock::time_point deadline);

    // Asserts invariant 2; called with `lock_` held.
    void check() const;

  private:
    std::atomic<HANDLE> port_{INVALID_HANDLE_VALUE};
    std::atomic<bool> given_up_{false};

    std::mutex lock_;
    std::condition_variable changed_;
    HANDLE mutex_ = nullptr;
    bool published_ = false;
    bool dialer_gone_ = false;  // the dialer stopped waiting for the mutex
    bool ended_ = false;
};

// One dial's port and reader. Lives in IRDial's own storage for the length
// of the call; the reader gets its own share of `Port`, never the dialer.
class SerialDialer {
  public:
    SerialDialer();
    virtual ~SerialDialer();
    SerialDialer(const SerialDialer&) = delete;
    SerialDialer& operator=(const SerialDialer&) = delete;

    // Opens and configures the port and starts the reader; each failing step
    // is shown in a message box and ends the opening.
    void OpenPort(const WCHAR* port);
    // Writes `text`, CR and LF in one write.
    void SendLine(const char* text);
    // Closes the port, which ends the reader.
    void ClosePort();

  private:
    static DWORD WINAPI ReadLoop(LPVOID link);

    HANDLE ReaderMutex = nullptr;  // the reader's "MutexToCloseReadThread", once taken over
    COMMTIMEOUTS Timeouts{};
    DCB Settings{};
    std::shared_ptr<PortLink> Port;  // the open port, shared with the reader
    HANDLE ReaderThread = nullptr;   // set when a reader was started; its handle is closed at once
};

}  // namespace dorvik
