// Programs that tests have the shell start: a script that records how it was
// started, and the reaping of whatever the test's process started.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ce::testing {

struct StartRecord {
    int pid = 0;
    int session = 0;
    std::string directory;               // its working directory, symlinks resolved
    std::string input;                   // what its standard input is
    std::string show;                    // CE_SHOWCMD, or "unset"
    std::vector<std::string> arguments;  // after argv[0]
};

// Writes at `path` an executable shell script that writes its StartRecord to
// `record` (the file appears complete, at once) and ends with code 0. With
// `go` given, it first waits for that file to exist, for up to a minute. It
// lets go of the standard output and error it inherited, so that nobody
// reading them waits for it.
void write_recording_program(const std::string& path, const std::string& record,
                             const std::string& go = {});

// The record, or nullopt when none was written.
std::optional<StartRecord> read_start_record(const std::string& record);

// Makes this process the reaper of its orphaned descendants: a program that
// the shell starts becomes this process's child when its starter ends.
void become_subreaper();

struct Reaped {
    int pid;
    int status;  // the exit code, or -1 when it did not exit normally
};
// Waits until every child of this process has ended; empty when there was
// none.
std::vector<Reaped> reap_children();

// The state of the process that a test of the shell changes, held for the
// test: it makes this process the subreaper and notes the working directory
// and PATH; at the end it puts them back (PATH only when it was set),
// unsets CE_SHELL and stops the trace.
class ShellSandbox {
  public:
    ShellSandbox();
    ~ShellSandbox();
    ShellSandbox(const ShellSandbox&) = delete;
    ShellSandbox& operator=(const ShellSandbox&) = delete;

    // PATH as the test found it.
    const std::optional<std::string>& saved_path() const { return saved_path_; }

  private:
    std::string saved_cwd_;
    std::optional<std::string> saved_path_;
};

}  // namespace ce::testing
