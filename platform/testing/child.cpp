/*
 * Starts a program with pipes on its standard input and output and exchanges lines with it. Output
 * is read in blocks, so pending_ keeps what came after the line returned, for the next read_line.
 * wait closes both pipes, so it must come after the last send and read_line.
 */
#include "ce/testing/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace ce::testing {

Child::Child(const std::vector<std::string>& argv) {
    // This holds for the whole process: a write to a child that has gone then fails, and send can
    // throw, instead of the signal ending the test.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
    // input open and never see it end. The copies made by dup2 lose the flag.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the write end of the output, read_line would never see it end.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (rc != 0) {
        // The destructor does not run when the constructor throws.
        close(in_);
        close(out_);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

Child::~Child() {
    try {
        wait();
    } catch (...) {
    }
}

void Child::send(const std::string& line) {
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n <= 0) throw std::runtime_error("the child no longer reads");
        done += static_cast<size_t>(n);
    }
}

std::string Child::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("no line from the child in time");
        pollfd fd{out_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check above.
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("the child ended before its line");
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

int Child::wait() {
    // A second call, such as the destructor's after an explicit wait, finds pid_ cleared and does
    // nothing.
    if (pid_ < 0) return -1;
    close(in_);
    // Closed before waiting, so that a child still printing gets an error rather than blocking on
    // a full pipe.
    close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ce::testing
