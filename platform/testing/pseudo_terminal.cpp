/*
 * Gives a test the master side of a pseudo-terminal, while other code can open the slave side
 * through its device path. The line is set to raw mode first, so bytes pass unchanged in both
 * directions. The master does not block: reading takes what is there, and waiting is done with
 * poll under a time limit.
 */
#include "ce/testing/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "ce/internal/paths.h"

namespace ce::testing {

PseudoTerminal::PseudoTerminal() {
    // O_NOCTTY keeps the new terminal from becoming this process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) < 0 || unlockpt(master_) < 0) {
        if (master_ >= 0) close(master_);
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        close(master_);
        throw std::runtime_error("no pseudo-terminal name");
    }
    slave_path_ = name;
    // Raw mode turns off echo, line editing and newline translation, which would otherwise alter
    // or hold back the bytes.
    termios raw = settings();
    cfmakeraw(&raw);
    set_settings(raw);
    // The loop in read_available ends only when a read fails or gives nothing, so on a blocking
    // descriptor it would hang.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    close(master_);
}

std::u16string PseudoTerminal::device_path() const {
    return to_device_path(slave_path_);
}

// `count` is a minimum to wait for, not a maximum: with 10 bytes waiting, a call for 4 returns all
// 10. At the deadline it returns the bytes that came, perhaps none.
std::string PseudoTerminal::read(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    while (received.size() < count) {
        received += read_available();
        if (received.size() >= count) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{master_, POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    return received;
}

std::string PseudoTerminal::read_available() {
    std::string received;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(master_, buffer, sizeof buffer)) > 0)
        received.append(buffer, static_cast<size_t>(n));
    return received;
}

void PseudoTerminal::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd fd{master_, POLLOUT, 0};
            // The 10 seconds apply to each wait, not to the whole text, so a slow reader that
            // keeps taking bytes causes no failure.
            if (poll(&fd, 1, 10000) <= 0) throw std::runtime_error("the line takes no more bytes");
        }
    }
}

termios PseudoTerminal::settings() const {
    termios t{};
    if (tcgetattr(master_, &t) < 0) throw std::runtime_error("tcgetattr failed");
    return t;
}

void PseudoTerminal::set_settings(const termios& t) {
    if (tcsetattr(master_, TCSANOW, &t) < 0) throw std::runtime_error("tcsetattr failed");
}

}  // namespace ce::testing
