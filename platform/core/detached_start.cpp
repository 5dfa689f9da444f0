#include "ce/internal/detached_start.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "ce/internal/errno_map.h"
#include "ce/internal/unique_fd.h"

extern char** environ;

namespace ce {
namespace {

// The step at which the program could not be started, as the started side
// reports it to the caller.
enum class Step : int { kProcess, kDirectory, kProgram };

struct Report {
    Step step;
    int error;
};

// Everything the started side needs, made ready before forking: after fork
// only async-signal-safe calls are allowed, since the caller may have other
// threads (one of which may hold the allocator's lock).
struct Prepared {
    const char* program;
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;
    const char* directory;  // NULL keeps the working directory
    int input;              // /dev/null, read-only
    int report;             // write end of the report pipe, closed on exec
};

std::vector<std::string> environment_with_show(int show) {
    constexpr std::string_view kShow = "CE_SHOWCMD=";
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::string_view(*entry).substr(0, kShow.size()) != kShow)
            environment.emplace_back(*entry);
    environment.push_back(std::string(kShow) + std::to_string(show));
    return environment;
}

[[noreturn]] void report_and_exit(int fd, Step step) {
    Report report{step, errno};
    ssize_t ignored = ::write(fd, &report, sizeof report);
    (void)ignored;
    _exit(127);
}

// The program's side, in the grandchild. Signals the caller ignores or
// blocks would stay so across exec: the program starts with none of either.
[[noreturn]] void become_program(const Prepared& p) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    if (p.input == STDIN_FILENO) {
        fcntl(STDIN_FILENO, F_SETFD, 0);
    } else if (dup2(p.input, STDIN_FILENO) < 0) {
        report_and_exit(p.report, Step::kProcess);
    }
    if (p.directory && chdir(p.directory) != 0) report_and_exit(p.report, Step::kDirectory);
    execve(p.program, p.argv.data(), p.envp.data());
    report_and_exit(p.report, Step::kProgram);
}

DWORD error_of(const Report& report) {
    return report.step == Step::kDirectory ? directory_error_from_errno(report.error)
                                           : error_from_errno(report.error);
}

}  // namespace

DWORD start_detached(const DetachedStart& start) {
    Prepared p{};
    p.program = start.program.c_str();
    for (const std::string& argument : start.argv)
        p.argv.push_back(const_cast<char*>(argument.c_str()));
    p.argv.push_back(nullptr);
    p.environment = environment_with_show(start.show);
    for (std::string& entry : p.environment) p.envp.push_back(entry.data());
    p.envp.push_back(nullptr);
    p.directory = start.directory.empty() ? nullptr : start.directory.c_str();

    // /dev/null is opened before the pipe: when the caller has no standard
    // input it takes descriptor 0 itself, so redirecting the program's input
    // can never land on the report pipe.
    UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) return error_from_errno(errno);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return error_from_errno(errno);
    UniqueFd report_in(ends[0]);
    UniqueFd report_out(ends[1]);
    p.input = input.get();
    p.report = report_out.get();

    pid_t intermediate = fork();
    if (intermediate < 0) return error_from_errno(errno);
    if (intermediate == 0) {
        // A new session keeps the caller's terminal and its signals away
        // from the program; the second fork makes the program the orphan
        // of this intermediate, which ends at once.
        if (setsid() < 0) report_and_exit(p.report, Step::kProcess);
        pid_t program = fork();
        if (program < 0) report_and_exit(p.report, Step::kProcess);
        if (program > 0) _exit(0);
        become_program(p);
    }

    report_out.reset();
    int status = 0;
    while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe's write end lives in the started side until exec closes it,
    // so end of file means that the program runs; a report means it failed.
    Report report{};
    size_t received = 0;
    while (received < sizeof report) {
        ssize_t n = ::read(report_in.get(), reinterpret_cast<char*>(&report) + received,
                           sizeof report - received);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received += static_cast<size_t>(n);
    }
    if (received == 0) return ERROR_SUCCESS;
    if (received < sizeof report) return ERROR_GEN_FAILURE;
    return error_of(report);
}

}  // namespace ce
