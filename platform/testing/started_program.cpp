/*
 * Lets a test see how a program was started, although the test is not its direct parent. A
 * generated shell script writes its own process data and arguments as zero-terminated fields,
 * which are later parsed back in the same order. As a subreaper the test's process inherits
 * orphaned descendants, so it can wait for them too.
 */
#include "ce/testing/started_program.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>

#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"

namespace ce::testing {
namespace {

// Between single quotes the shell takes every character literally except the quote itself, so a
// text with one is refused.
std::string quoted(const std::string& text) {
    if (text.find('\'') != std::string::npos) throw std::invalid_argument("quote in " + text);
    return "'" + text + "'";
}

}  // namespace

// The record is written to a ".part" file and then renamed, so a reader finds either no record or
// a whole one. For the session, a stat line "42 (a b) S 1 42 40 ..." is cut after its last ") " to
// "S 1 42 40 ...", whose fourth word is 40.
void write_recording_program(const std::string& path, const std::string& record,
                             const std::string& go) {
    // Its own PATH: tests change the caller's to choose an opener.
    std::string script = "#!/bin/sh\nexec >/dev/null 2>&1\nPATH=/usr/bin:/bin\n";
    if (!go.empty()) {
        // 1200 rounds of 0.05 seconds make 60 seconds; after that the script goes on even without
        // the file.
        script += "i=0\nwhile [ ! -e " + quoted(go) +
                  " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
    }
    // The session is the sixth field of /proc/PID/stat, the fourth after the
    // command name, which may hold spaces and parentheses.
    script +=
        "stat=$(cat /proc/$$/stat)\n"
        "rest=${stat##*) }\n"
        "session=$(set -- $rest; echo \"$4\")\n"
        "out=" +
        quoted(record) +
        "\n"
        "printf '%s\\0' \"$$\" \"$session\" \"$(pwd -P)\" \"$(readlink /proc/$$/fd/0)\" "
        "\"${CE_SHOWCMD-unset}\" \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n";
    write_file(path, script);
    // The file was created as plain data; the execute bits let it be started by its path.
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

std::optional<StartRecord> read_start_record(const std::string& record) {
    if (!std::filesystem::exists(record)) return std::nullopt;
    std::string text = read_file(record);
    std::vector<std::string> fields;
    // Each field ends with a zero byte, so an empty argument survives: "a", zero, zero gives "a"
    // and "".
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) throw std::runtime_error("unterminated record " + record);
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Five fields come before the arguments; a program started without arguments gives exactly
    // five.
    if (fields.size() < 5) throw std::runtime_error("short record " + record);
    StartRecord r;
    r.pid = std::stoi(fields[0]);
    r.session = std::stoi(fields[1]);
    r.directory = fields[2];
    r.input = fields[3];
    r.show = fields[4];
    r.arguments.assign(fields.begin() + 5, fields.end());
    return r;
}

void become_subreaper() {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        throw std::runtime_error("cannot become a subreaper");
}

// Blocks while any child still runs, so a program waiting for its `go` file holds this up. The
// list is in the order in which the waits returned.
std::vector<Reaped> reap_children() {
    std::vector<Reaped> reaped;
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        // A signal that interrupts the wait does not mean that the children are gone.
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0) break;
        reaped.push_back({pid, WIFEXITED(status) ? WEXITSTATUS(status) : -1});
    }
    return reaped;
}

ShellSandbox::ShellSandbox() : saved_cwd_(std::filesystem::current_path().string()) {
    become_subreaper();
    if (const char* path = getenv("PATH")) saved_path_ = path;
}

ShellSandbox::~ShellSandbox() {
    std::error_code ignored;
    // The error code overload is used because throwing from a destructor would end the process.
    std::filesystem::current_path(saved_cwd_, ignored);
    if (saved_path_) setenv("PATH", saved_path_->c_str(), 1);
    unsetenv("CE_SHELL");
    set_trace_file("");
}

}  // namespace ce::testing
