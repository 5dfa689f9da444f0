/*
 * Carries out Win32-style serial port calls on a termios descriptor: transfers with time-outs, DCB
 * settings, modem lines and event waits. Reads and writes try the descriptor first and, on EAGAIN,
 * sleep in await until it is ready, the deadline passes or the port closes. Two eventfds cut
 * sleeps short: closed_, which closing writes and nothing drains, and mask_changed_, which
 * set_mask signals and drops. lock_ covers the saved DCB, time-outs, mask and last seen line
 * states; no method sleeps in poll while holding it, so other threads can still change settings or
 * close the port.
 */
#include "ce/internal/port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>

#include "ce/errors.h"
#include "ce/files.h"
#include "ce/internal/dcb_termios.h"
#include "ce/internal/errno_map.h"
#include "ce/invariant_guard.h"

namespace ce {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the modem lines when their events are masked.
constexpr int kLinePollMs = 50;
// Changes of these lines do not wake poll, so a wait for them has to look again at intervals.
constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;

constexpr struct {
    DWORD event;
    int line;
} kLines[] = {{EV_CTS, TIOCM_CTS}, {EV_DSR, TIOCM_DSR}, {EV_RLSD, TIOCM_CD}, {EV_RING, TIOCM_RI}};

// Returns false so that a caller can set the error and leave in one statement.
bool refuse(DWORD error) {
    SetLastError(error);
    return false;
}

// Takes an errno value, where refuse takes a Win32 error code.
bool fail(int error) {
    set_last_errno(error);
    return false;
}

// A point in time by which a call ends, or none.
class Deadline {
  public:
    static Deadline none() { return Deadline{}; }
    static Deadline after(uint64_t ms) {
        Deadline d;
        d.at_ = Clock::now() + std::chrono::milliseconds(ms);
        d.set_ = true;
        return d;
    }
    // A deadline that is not set counts as later than any other, so the result is unset only when
    // both are.
    static Deadline earlier(const Deadline& a, const Deadline& b) {
        if (!a.set_) return b;
        if (!b.set_) return a;
        return a.at_ < b.at_ ? a : b;
    }
    // poll's time-out: -1 for none, else the milliseconds left, rounded up.
    int poll_ms() const {
        if (!set_) return -1;
        // Rounding up matters: with 0.4 ms left, rounding down would give poll 0 and make await
        // spin until the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now()).count();
        return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    bool passed() const { return set_ && Clock::now() >= at_; }

  private:
    Clock::time_point at_{};
    bool set_ = false;
};

enum class Woke { ready, closed, timed_out };

// Waits until `fd` is ready for `events` (or has failed, which the next
// transfer reports), the port is closed, or the deadline passes.
Woke await(int fd, short events, int closed, const Deadline& deadline) {
    // The close is tested before readiness, so it wins when both arrive together. A poll that
    // returns 0 too early, as when a long wait was cut to INT_MAX ms, goes round again with the
    // time still left.
    for (;;) {
        pollfd fds[2] = {{closed, POLLIN, 0}, {fd, events, 0}};
        int rc = poll(fds, 2, deadline.poll_ms());
        if (rc < 0 && errno == EINTR) continue;
        if (fds[0].revents) return Woke::closed;
        if (rc > 0) return Woke::ready;
        if (deadline.passed() || rc < 0) return Woke::timed_out;
    }
}

// Widening before the multiplication keeps the product from wrapping at 32 bits; the largest DWORD
// values still fit in 64. A multiplier of 2, a size of 100 and a constant of 50 give 250 ms.
uint64_t total_ms(DWORD multiplier, DWORD constant, DWORD size) {
    return uint64_t{multiplier} * size + constant;
}

}  // namespace

// Takes fd and share by value, so they are given up even when it returns null with the last error
// set.
std::shared_ptr<Port> Port::open(UniqueFd fd, ShareLock share, DWORD access) {
    termios settings{};
    if (tcgetattr(fd.get(), &settings) < 0) {
        set_last_errno(errno);
        return nullptr;
    }
    DCB dcb{};
    // These are defaults for a device without modem lines; termios_to_dcb runs after them and can
    // put RTS under handshake.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    termios_to_dcb(settings, dcb);
    int lines = 0;
    const bool has_lines = ioctl(fd.get(), TIOCMGET, &lines) == 0;
    if (has_lines) {
        dcb.fDtrControl = (lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        // Under handshake the RTS level belongs to flow control, so its present state says nothing
        // about the setting.
        if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE)
            dcb.fRtsControl = (lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    }
    UniqueFd closed{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (!closed) {
        set_last_errno(errno);
        return nullptr;
    }
    return std::make_shared<Port>(std::move(fd), std::move(closed), std::move(share), access, dcb,
                                  has_lines, lines);
}

Port::Port(UniqueFd fd, UniqueFd closed, ShareLock share, DWORD access, const DCB& dcb,
           bool has_lines, int lines)
    : IoObject(access),
      fd_(std::move(fd)),
      closed_(std::move(closed)),
      share_(std::move(share)),
      has_lines_(has_lines),
      dcb_(dcb),
      lines_seen_(lines) {}

DWORD Port::file_type() const {
    return FILE_TYPE_CHAR;
}

bool Port::length(uint64_t&) {
    const InvariantGuard checked(*this);
    return refuse(ERROR_INVALID_HANDLE);
}

DWORD Port::closing() {
    const InvariantGuard checked(*this);
    // The count is never read back, so the eventfd stays readable and wakes every wait, including
    // one that starts later. fd_ stays open here, so a transfer still under way keeps a valid
    // descriptor.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(closed_.get(), &one, sizeof one);
    share_.release();
    return ERROR_SUCCESS;
}

// Counts on from the caller's done, which should start at 0. Running out of time is a success with
// the bytes so far, possibly none.
bool Port::read(void* buffer, DWORD size, DWORD& done) {
    const InvariantGuard checked(*this);
    if (!(access() & GENERIC_READ)) return refuse(ERROR_ACCESS_DENIED);
    COMMTIMEOUTS t;
    {
        // The transfer works on a copy, so a later set_timeouts affects only later calls and the
        // lock is free during the wait.
        std::lock_guard guard(lock_);
        t = timeouts_;
    }
    // Interval MAXDWORD with both totals 0 means: take what is already there and do not wait.
    const bool at_once = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
    // This combination waits up to the constant for input, then returns after the first read that
    // yields anything, which may be several bytes.
    const bool first_byte =
        t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;
    const bool has_interval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
    Deadline total = first_byte ? Deadline::after(t.ReadTotalTimeoutConstant)
                     : (t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant)
                         ? Deadline::after(total_ms(t.ReadTotalTimeoutMultiplier,
                                                    t.ReadTotalTimeoutConstant, size))
                         : Deadline::none();
    // Stays unset until bytes arrive, so only the total limits the wait for the first one; each
    // further read restarts it.
    Deadline interval = Deadline::none();

    auto* bytes = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t n = ::read(fd_.get(), bytes + done, size - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            if (first_byte) break;
            if (has_interval) interval = Deadline::after(t.ReadIntervalTimeout);
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        // Once bytes have been taken the call succeeds, since a failure would hide them from the
        // caller.
        if (errno != EAGAIN) return done > 0 || fail(errno);
        if (at_once) break;
        // Deadlines count only when the descriptor is empty, so queued bytes are still delivered
        // after the time has passed.
        Deadline until = Deadline::earlier(total, interval);
        Woke woke = await(fd_.get(), POLLIN, closed_.get(), until);
        if (woke == Woke::closed) return done > 0 || refuse(ERROR_OPERATION_ABORTED);
        if (woke == Woke::timed_out) break;
    }
    return true;
}

// Unlike read, a time-out, close or error fails the call even after a partial transfer; done then
// tells how much went out.
bool Port::write(const void* buffer, DWORD size, DWORD& done) {
    const InvariantGuard checked(*this);
    if (!(access() & GENERIC_WRITE)) return refuse(ERROR_ACCESS_DENIED);
    COMMTIMEOUTS t;
    {
        std::lock_guard guard(lock_);
        t = timeouts_;
    }
    Deadline total = (t.WriteTotalTimeoutMultiplier || t.WriteTotalTimeoutConstant)
                         ? Deadline::after(total_ms(t.WriteTotalTimeoutMultiplier,
                                                    t.WriteTotalTimeoutConstant, size))
                         : Deadline::none();
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < size) {
        ssize_t n = ::write(fd_.get(), bytes + done, size - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return fail(errno);
        Woke woke = await(fd_.get(), POLLOUT, closed_.get(), total);
        if (woke == Woke::closed) return refuse(ERROR_OPERATION_ABORTED);
        if (woke == Woke::timed_out) return refuse(ERROR_TIMEOUT);
    }
    return true;
}

bool Port::get_state(DCB& dcb) {
    const InvariantGuard checked(*this);
    std::lock_guard guard(lock_);
    termios settings{};
    if (tcgetattr(fd_.get(), &settings) < 0) return fail(errno);
    // Starts from the saved DCB so that fields termios cannot express keep the values last set.
    DCB state = dcb_;
    termios_to_dcb(settings, state);
    dcb = state;
    return true;
}

bool Port::set_state(const DCB& dcb) {
    const InvariantGuard checked(*this);
    // Held to the end, so that the change, its read-back and a possible restore are not mixed with
    // another thread's change.
    std::lock_guard guard(lock_);
    termios before{};
    if (tcgetattr(fd_.get(), &before) < 0) return fail(errno);
    termios wanted = before;
    if (!dcb_to_termios(dcb, wanted)) return refuse(ERROR_INVALID_PARAMETER);
    if (tcsetattr(fd_.get(), TCSANOW, &wanted) < 0) return fail(errno);
    // tcsetattr succeeds when any part of the change took: a device that
    // kept its rate or its framing gets its old settings back.
    termios applied{};
    constexpr tcflag_t kFraming = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    if (tcgetattr(fd_.get(), &applied) < 0 || cfgetospeed(&applied) != cfgetospeed(&wanted) ||
        (applied.c_cflag & kFraming) != (wanted.c_cflag & kFraming)) {
        tcsetattr(fd_.get(), TCSANOW, &before);
        return refuse(ERROR_INVALID_PARAMETER);
    }
    if (has_lines_) {
        // Anything but disable raises DTR, handshake included.
        set_line(TIOCM_DTR, dcb.fDtrControl != DTR_CONTROL_DISABLE);
        if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE)
            set_line(TIOCM_RTS, dcb.fRtsControl != RTS_CONTROL_DISABLE);
    }
    // Saved only after the device took the settings, so a refused DCB leaves the old one in place.
    dcb_ = dcb;
    dcb_.DCBlength = sizeof(DCB);
    return true;
}

void Port::get_timeouts(COMMTIMEOUTS& timeouts) {
    const InvariantGuard checked(*this);
    std::lock_guard guard(lock_);
    timeouts = timeouts_;
}

void Port::set_timeouts(const COMMTIMEOUTS& timeouts) {
    const InvariantGuard checked(*this);
    std::lock_guard guard(lock_);
    timeouts_ = timeouts;
}

// Touches only the given line's bit. Takes no lock, because set_state calls it with lock_ held.
bool Port::set_line(int line, bool on) {
    if (!has_lines_) return refuse(ERROR_NOT_SUPPORTED);
    int bits = line;
    if (ioctl(fd_.get(), on ? TIOCMBIS : TIOCMBIC, &bits) < 0) return fail(errno);
    return true;
}

bool Port::escape(DWORD function) {
    const InvariantGuard checked(*this);
    switch (function) {
        case SETDTR:
            return set_line(TIOCM_DTR, true);
        case CLRDTR:
            return set_line(TIOCM_DTR, false);
        case SETRTS:
            return set_line(TIOCM_RTS, true);
        case CLRRTS:
            return set_line(TIOCM_RTS, false);
        default:
            return refuse(ERROR_INVALID_PARAMETER);
    }
}

bool Port::set_mask(DWORD mask) {
    const InvariantGuard checked(*this);
    std::lock_guard guard(lock_);
    mask_ = mask;
    // Waits under way hold their own reference, so the signalled descriptor outlives the reset.
    // The next wait makes a fresh one; reusing this one would abort it at once.
    if (mask_changed_) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(mask_changed_->get(), &one, sizeof one);
        mask_changed_.reset();
    }
    return true;
}

DWORD Port::mask() {
    const InvariantGuard checked(*this);
    std::lock_guard guard(lock_);
    return mask_;
}

namespace {

// Whether a descriptor is open and does not block; only assertions call it.
[[maybe_unused]] bool non_blocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// Whether an eventfd has been written; only assertions call it.
[[maybe_unused]] bool signalled(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

}  // namespace

// Takes lock_ itself, so methods set up their InvariantGuard before locking. Non-blocking
// descriptors matter because read and write reach their time-outs only through EAGAIN.
void Port::check() const {
    assert(non_blocking(fd_.get()) && non_blocking(closed_.get()) && "invariant 1");
    std::lock_guard guard(lock_);
    assert((!mask_changed_ ||
            (non_blocking(mask_changed_->get()) && !signalled(mask_changed_->get()))) &&
           "invariant 2: the pending waits' descriptor is fresh");
}

// A hung-up line reads as readable for ever while it yields nothing: only
// bytes that are really there count as input then.
bool Port::input_waiting(short revents) const {
    if (!(revents & POLLIN)) return false;
    if (!(revents & (POLLHUP | POLLERR))) return true;
    int count = 0;
    return ioctl(fd_.get(), FIONREAD, &count) == 0 && count > 0;
}

DWORD Port::line_events(DWORD mask) {
    int lines = 0;
    if (ioctl(fd_.get(), TIOCMGET, &lines) < 0) return 0;
    std::lock_guard guard(lock_);
    // The XOR leaves the lines that differ from the last look: CTS before and CTS with DSR now
    // gives DSR. The baseline moves for all lines, masked or not, and is shared by all waits.
    const int changed = lines ^ lines_seen_;
    lines_seen_ = lines;
    DWORD events = 0;
    for (const auto& l : kLines)
        if ((mask & l.event) && (changed & l.line)) events |= l.event;
    return events;
}

// Must call line_events without holding lock_, which that method takes.
bool Port::wait_event(DWORD& events) {
    const InvariantGuard checked(*this);
    events = 0;
    DWORD mask;
    std::shared_ptr<const UniqueFd> mask_changed;
    {
        // Mask and descriptor are taken under one lock, so a set_mask after this point is sure to
        // signal the descriptor held here.
        std::lock_guard guard(lock_);
        mask = mask_;
        if (mask == 0) return refuse(ERROR_INVALID_PARAMETER);
        if (!mask_changed_) {
            UniqueFd fd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
            if (!fd) return fail(errno);
            mask_changed_ = std::make_shared<const UniqueFd>(std::move(fd));
        }
        mask_changed = mask_changed_;
    }
    const bool watch_lines = has_lines_ && (mask & kLineEvents);
    // A line that has hung up reports no input again; the wait then goes on
    // for the other events, the close or a mask change.
    bool watch_input = (mask & EV_RXCHAR) != 0;
    for (;;) {
        DWORD found = watch_lines ? line_events(mask) : 0;
        // poll skips a negative descriptor, which is how input drops out of the set.
        pollfd fds[3] = {{closed_.get(), POLLIN, 0},
                         {mask_changed->get(), POLLIN, 0},
                         {watch_input ? fd_.get() : -1, POLLIN, 0}};
        // With a line event already found, poll only collects what else is ready. Otherwise it
        // sleeps 50 ms between looks at the lines, or without limit when none are watched.
        int rc = poll(fds, 3, found ? 0 : watch_lines ? kLinePollMs : -1);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return fail(errno);
        if (fds[0].revents || fds[1].revents) return refuse(ERROR_OPERATION_ABORTED);
        // poll reports a hang-up whether asked or not, so keeping the descriptor in the set would
        // make this loop spin.
        if (fds[2].revents && !input_waiting(fds[2].revents))
            watch_input = false;
        else if (fds[2].revents)
            found |= EV_RXCHAR;
        if (found) {
            events = found;
            return true;
        }
    }
}

}  // namespace ce
