/*
 * Runs the mail program with a pipe as its standard input, lets the caller's function write the
 * message into it, then closes the pipe and waits for the program to exit. Success needs both a
 * write without MailError and exit status 0.
 */
#include "sendmail.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mail_message.h"
#include "unique_fd.h"

extern char** environ;

namespace mailstore {
namespace {

// While it lives, a write to a pipe whose reader is gone fails with EPIPE
// instead of ending the process.
class IgnoreSigpipe {
  public:
    IgnoreSigpipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &saved_);
    }
    // The signal's handling belongs to the whole process, so the earlier one is put back.
    ~IgnoreSigpipe() { sigaction(SIGPIPE, &saved_, nullptr); }
    IgnoreSigpipe(const IgnoreSigpipe&) = delete;
    IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

  private:
    struct sigaction saved_ {};
};

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

std::string exit_text(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended abnormally";
}

}  // namespace

std::string sendmail_path() {
    const char* path = std::getenv("MAILSTORE_SENDMAIL");
    return path && *path ? path : "/usr/sbin/sendmail";
}

SendResult send_with_sendmail(const std::function<void(int fd)>& write_message) {
    const std::string path = sendmail_path();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {false, std::string("no pipe: ") + std::strerror(errno)};
    UniqueFd read_end(ends[0]), write_end(ends[1]);

    // The child gets the pipe as its standard input; the copy made by dup2
    // loses close-on-exec, every other descriptor of ours keeps it.
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), read_end.get(), STDIN_FILENO);
    std::string arg0 = path, arg1 = "-t", arg2 = "-i";
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t child = 0;
    if (const int error = posix_spawn(&child, path.c_str(), actions.get(), nullptr, argv, environ))
        return {false, "cannot run " + path + ": " + std::strerror(error)};
    // With our copy of the read end open, writing to a program that has died would block on a full
    // pipe instead of failing with EPIPE.
    read_end.close();

    SendResult result{true, {}};
    {
        // Begins after the spawn, since an ignored signal stays ignored in a started program.
        IgnoreSigpipe ignore;
        try {
            write_message(write_end.get());
        } catch (const MailError& e) {
            result = {false, e.what()};
        }
        // Gives the program its end of input; without it, the program and the waitpid below would
        // wait for each other.
        write_end.close();
    }
    int status = 0;
    // A signal may interrupt the wait, which is then repeated.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return {false, std::string("lost the program: ") + std::strerror(errno)};
    }
    // The program's failure replaces a write error: exiting early also breaks the pipe, and the
    // status says more.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {false, path + " refused the message (" + exit_text(status) + ")"};
    return result;
}

}  // namespace mailstore
