/*
 * Calls ShellExecuteEx on programs, documents and folders in a scratch folder and checks the
 * error, the hInstApp code, the trace line or the record that a started program leaves. With
 * CE_SHELL set to "record" the call goes through its checks and starts nothing; with it unset,
 * programs really run. Tests that start something first reap it and then read its record, because
 * the record is complete once the program has ended. Questions of file permissions and of leftover
 * children are answered in a forked process, which sends its result back through a pipe.
 */
#include "ce/shell.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "ce/errors.h"
#include "ce/internal/paths.h"
#include "ce/internal/u16.h"
#include "ce/module.h"
#include "ce/testing/started_program.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"

namespace fs = std::filesystem;
using ce::testing::json_quoted;
using ce::testing::read_file;
using ce::testing::write_file;

namespace {

// A recognisable value placed in the output fields before a call. Finding it there afterwards
// proves that the call did not write the field.
const auto kUntouched = reinterpret_cast<HINSTANCE>(uintptr_t{0x5A5A});

// Each test works in a folder of its own, which is also the working
// directory; PATH names an empty folder, so no opener exists unless a test
// installs one. Whatever the shell starts ends up as this process's child.
class Shell : public ::testing::Test {
  protected:
    void SetUp() override {
        // The canonical form matters because started programs report their working directory,
        // which is compared with root_ as text. A symbolic link in the temporary path would make
        // the two differ.
        root_ = fs::canonical(dir_.path()).string();
        fs::current_path(root_);
        fs::create_directory(root_ + "/no-opener");
        setenv("PATH", (root_ + "/no-opener").c_str(), 1);
        // An inherited CE_SHELL must not decide whether programs start. Tests that want record
        // mode set it again in their body.
        unsetenv("CE_SHELL");
    }

    std::string path(const std::string& name) const { return root_ + "/" + name; }
    static std::u16string device(const std::string& linux_path) {
        return ce::to_device_path(linux_path);
    }

    std::string make_document(const std::string& name) const {
        write_file(path(name), "text\n");
        return path(name);
    }
    // The program writes its record beside itself, so "prog" is followed up in "prog.record".
    std::string make_program(const std::string& name) const {
        ce::testing::write_recording_program(path(name), path(name + ".record"));
        return path(name);
    }
    // A recording opener in its own folder, which becomes PATH's only entry.
    void install_opener() const {
        fs::create_directory(path("opener-bin"));
        ce::testing::write_recording_program(path("opener-bin/xdg-open"), path("opener.record"));
        setenv("PATH", path("opener-bin").c_str(), 1);
    }

    // The struct keeps a pointer into `file`, so the string must outlive the call; callers hold it
    // in a named variable and never pass a temporary. Verb, parameters and directory start out
    // null.
    static SHELLEXECUTEINFO request(const std::u16string& file) {
        SHELLEXECUTEINFO info{};
        info.cbSize = sizeof info;
        info.lpFile = file.c_str();
        info.nShow = SW_SHOWNORMAL;
        info.hInstApp = kUntouched;
        info.hProcess = kUntouched;
        return info;
    }

    // The one ShellExecuteEx line of the trace.
    std::string traced_call() const {
        // Gives the line from its opening brace up to the newline, or an empty string when there
        // is no such call. A second ShellExecuteEx line fails the test. If the last line has no
        // newline, the length comes out larger than the rest and substr stops at the end.
        std::string lines = read_file(path("trace.jsonl"));
        size_t at = lines.find("{\"call\": \"ShellExecuteEx\"");
        if (at == std::string::npos) return {};
        EXPECT_EQ(lines.find("{\"call\": \"ShellExecuteEx\"", at + 1), std::string::npos) << lines;
        return lines.substr(at, lines.find('\n', at) - at);
    }

    ce::testing::TempDir dir_;
    std::string root_;
    ce::testing::ShellSandbox sandbox_;
};

TEST_F(Shell, OnlyTheHostAndDeviceSizesAreRead) {
    setenv("CE_SHELL", "record", 1);
    std::u16string program = device(make_program("prog"));
    // Two sizes are accepted. Their neighbours, one byte or four bytes off, are refused, so a size
    // is matched exactly and not as a minimum. A request of the device size succeeds, yet hInstApp
    // and hProcess must keep their old values.
    struct Case {
        DWORD size;
        BOOL result;
        DWORD error;
        bool outputs_written;
    } cases[] = {
        {sizeof(SHELLEXECUTEINFO), TRUE, ERROR_SUCCESS, true},
        {kDeviceShellExecuteInfoSize, TRUE, ERROR_SUCCESS, false},
        {0, FALSE, ERROR_INVALID_PARAMETER, false},
        {kDeviceShellExecuteInfoSize - 1, FALSE, ERROR_INVALID_PARAMETER, false},
        {kDeviceShellExecuteInfoSize + 1, FALSE, ERROR_INVALID_PARAMETER, false},
        {sizeof(SHELLEXECUTEINFO) + 4, FALSE, ERROR_INVALID_PARAMETER, false},
        {0xFFFFFFFF, FALSE, ERROR_INVALID_PARAMETER, false},
    };
    for (const Case& c : cases) {
        SHELLEXECUTEINFO info = request(program);
        info.cbSize = c.size;
        // Asks for a process handle. The host-sized call still has to clear hProcess to null,
        // which shows that no handle is handed out.
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        // Clears the error so that one left from the previous row cannot satisfy the check.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(ShellExecuteEx(&info), c.result) << c.size;
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error) << c.size;
        }
        if (c.outputs_written) {
            // By the Win32 convention, values above 32 mean success and the SE_ERR codes lie at or
            // below it.
            EXPECT_GT(reinterpret_cast<uintptr_t>(info.hInstApp), 32u);
            EXPECT_EQ(info.hProcess, nullptr);
        } else {
            EXPECT_EQ(info.hInstApp, kUntouched) << c.size;
            EXPECT_EQ(info.hProcess, kUntouched) << c.size;
        }
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ShellExecuteExW(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(ce::testing::reap_children().empty());
}

TEST_F(Shell, FailuresSayWhyAndStartNothing) {
    setenv("CE_SHELL", "record", 1);
    std::string document = make_document("doc.txt");
    std::string program = make_program("prog");
    fs::create_directory(path("folder"));
    fs::create_directory(path("bin"));
    write_file(path("bin/xdg-open"), "#!/bin/sh\n");  // not executable
    fs::permissions(path("bin/xdg-open"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(path("relative-bin"));
    // This opener can run, and root_ is the working directory, so a search that followed relative
    // PATH entries would find it. The "relative-bin::." row expects that it is not found.
    ce::testing::write_recording_program(path("relative-bin/xdg-open"), path("opener.record"));

    // Pairs the last error with the older code in hInstApp. The two do not map one to one: an
    // invalid name reports SE_ERR_FNF like a missing file, and ERROR_DIRECTORY shares SE_ERR_PNF
    // with a missing path. A file of nullopt stands for a null pointer, which is tested apart from
    // an empty string.
    struct Case {
        const char* why;
        std::optional<std::u16string> file;
        std::u16string verb;
        std::u16string directory;
        std::string search_path;  // PATH; empty keeps the fixture's
        DWORD error;
        ULONG_PTR inst_app;
    } cases[] = {
        {"no file", std::nullopt, u"", u"", "", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {"empty file", u"", u"", u"", "", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {"missing", device(path("missing.txt")), u"", u"", "", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {"missing folder", device(path("nowhere/x.txt")), u"", u"", "", ERROR_FILE_NOT_FOUND,
         SE_ERR_FNF},
        {"under a file", device(document + "/x"), u"", u"", "", ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
        {"unpaired surrogate", device(root_) + u"\\\xD800.txt", u"", u"", "", ERROR_INVALID_NAME,
         SE_ERR_FNF},
        {"document, no opener", device(document), u"", u"", "", ERROR_NO_ASSOCIATION,
         SE_ERR_NOASSOC},
        {"folder, no opener", device(path("folder")), u"", u"", "", ERROR_NO_ASSOCIATION,
         SE_ERR_NOASSOC},
        {"opener not executable", device(document), u"", u"", path("bin"), ERROR_NO_ASSOCIATION,
         SE_ERR_NOASSOC},
        {"opener only on relative entries", device(document), u"", u"", "relative-bin::.",
         ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {"unknown verb", device(program), u"print", u"", "", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {"missing directory", device(program), u"", device(path("nowhere")), "",
         ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
        {"directory is a file", device(program), u"", device(document), "", ERROR_DIRECTORY,
         SE_ERR_PNF},
    };
    for (const Case& c : cases) {
        if (!c.search_path.empty()) setenv("PATH", c.search_path.c_str(), 1);
        // A named copy keeps the text alive during the call. For nullopt it is empty at first, and
        // the pointer is set to null below.
        const std::u16string file = c.file.value_or(u"");
        SHELLEXECUTEINFO info = request(file);
        if (!c.file) info.lpFile = nullptr;
        info.lpVerb = c.verb.empty() ? nullptr : c.verb.c_str();
        info.lpDirectory = c.directory.empty() ? nullptr : c.directory.c_str();
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(ShellExecuteEx(&info)) << c.why;
        EXPECT_EQ(GetLastError(), c.error) << c.why;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(info.hInstApp), c.inst_app) << c.why;
        // Back to the empty folder, so that a row's own search path does not leak into the next
        // one.
        setenv("PATH", path("no-opener").c_str(), 1);
    }
    EXPECT_TRUE(ce::testing::reap_children().empty());
}

// Runs `body` in a child process of this one and returns what it gives.
// With `unprivileged`, and when this process is root, the child first
// becomes an unprivileged user, so that file permissions bind.
DWORD in_child_process(bool unprivileged, const std::function<DWORD()>& body) {
    // Differs from the errors that the tests expect. It comes back when the pipe fails, the child
    // cannot change its user or the child dies before answering, so such trouble shows up as a
    // failed comparison.
    constexpr DWORD kNoAnswer = ~0u;
    int ends[2];
    if (pipe(ends) != 0) return kNoAnswer;
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        DWORD answer = kNoAnswer;
        // The group changes first, because a process that has given up root may no longer change
        // its group. If either step fails, the body does not run and the answer stays kNoAnswer.
        if (!unprivileged || geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0))
            answer = body();
        // The answer goes through the pipe because an exit status keeps just eight bits, too few
        // for an error such as ERROR_NO_ASSOCIATION (1155).
        ssize_t ignored = write(ends[1], &answer, sizeof answer);
        (void)ignored;
        // Leaves at once, without returning into the test body, running exit handlers or flushing
        // output buffers copied from the parent.
        _exit(0);
    }
    // While the parent holds a write end, the read below would never see the end of the pipe if
    // the child died without answering.
    close(ends[1]);
    DWORD answer = kNoAnswer;
    if (read(ends[0], &answer, sizeof answer) != sizeof answer) answer = kNoAnswer;
    close(ends[0]);
    int status = 0;
    // Collects the child here, so that a later reap_children does not count it among the programs
    // started by the shell.
    waitpid(pid, &status, 0);
    return answer;
}

TEST_F(Shell, NoPermissionIsAccessDenied) {
    setenv("CE_SHELL", "record", 1);
    install_opener();
    // When the tests run as root, the child becomes a different user, who must be able to pass
    // through this folder and opener-bin. Otherwise even the readable document would be refused.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(path("opener-bin"),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    std::string readable = make_document("readable.txt");
    fs::permissions(readable, fs::perms::owner_read | fs::perms::others_read);
    std::string unreadable = make_document("unreadable.txt");
    fs::permissions(unreadable, fs::perms::none);
    std::string not_ours = make_program("not-ours");
    // Execution is allowed for the group alone. The file's owner is refused, and so is a user who
    // falls under the bits for others, so the row holds with and without root.
    fs::permissions(not_ours, fs::perms::group_exec);
    fs::create_directory(path("closed"));
    std::string inside_closed = make_document("closed/doc.txt");
    // Comes after the document is written, since the folder cannot be entered afterwards. The
    // document keeps its own permissions; the closed folder is what makes it unreachable.
    fs::permissions(path("closed"), fs::perms::none);

    struct Case {
        const char* why;
        std::string file;
        DWORD error;
    } cases[] = {
        {"readable document", readable, ERROR_SUCCESS},
        {"unreadable document", unreadable, ERROR_ACCESS_DENIED},
        {"program others may not run", not_ours, ERROR_ACCESS_DENIED},
        {"file in a closed folder", inside_closed, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        std::u16string file = device(c.file);
        // Root passes over file permissions, hence the unprivileged child. GetLastError has to be
        // called inside the body, because the error belongs to the process that made the call.
        DWORD error = in_child_process(true, [&] {
            SHELLEXECUTEINFO info = request(file);
            return ShellExecuteEx(&info) ? ERROR_SUCCESS : GetLastError();
        });
        EXPECT_EQ(error, c.error) << c.why;
    }
}

TEST_F(Shell, RecordModeTracesTheRequestAndStartsNothing) {
    setenv("CE_SHELL", "record", 1);
    install_opener();
    std::string program = make_program("prog");
    std::string document = make_document("doc.txt");
    fs::create_directory(path("folder"));
    // `started` is the program that would run: the file itself for a program, the opener for a
    // document or folder. The verb "OPEN" is accepted in capitals and traced as the caller spelled
    // it. Parameters given with a document still appear in the trace, although an opener does not
    // receive them.
    struct Case {
        std::string file;
        std::u16string verb;
        std::u16string parameters;
        std::u16string directory;
        int show;
        std::string action;
        std::string started;
    } cases[] = {
        {program, u"", u"", u"", SW_SHOWNORMAL, "start", program},
        {program, u"OPEN", u"-a \"b c\"", device(path("folder")), SW_SHOWMINIMIZED, "start",
         program},
        {document, u"open", u"ignored", u"", SW_HIDE, "open", path("opener-bin/xdg-open")},
        {path("folder"), u"", u"", u"", SW_SHOWMAXIMIZED, "open", path("opener-bin/xdg-open")},
    };
    for (const Case& c : cases) {
        ce::testing::set_trace_file(path("trace.jsonl"));
        std::u16string file = device(c.file);
        SHELLEXECUTEINFO info = request(file);
        info.lpVerb = c.verb.empty() ? nullptr : c.verb.c_str();
        info.lpParameters = c.parameters.empty() ? nullptr : c.parameters.c_str();
        info.lpDirectory = c.directory.empty() ? nullptr : c.directory.c_str();
        info.nShow = c.show;
        EXPECT_TRUE(ShellExecuteEx(&info)) << c.file;
        ce::testing::set_trace_file("");
        // An empty column was passed as a null pointer, which the trace writes as a bare null
        // without quotes.
        auto text = [](const std::u16string& s) {
            return s.empty() ? std::string("null") : json_quoted(ce::to_utf8(s));
        };
        // Starts at the file field, so whatever stands between the call's name and it is not
        // compared. It ends with the closing brace, so no field may follow the result.
        std::string expected =
            "\"file\": " + json_quoted(ce::to_utf8(file)) + ", \"verb\": " + text(c.verb) +
            ", \"parameters\": " + text(c.parameters) + ", \"directory\": " + text(c.directory) +
            ", \"show\": " + std::to_string(c.show) + ", \"action\": " + json_quoted(c.action) +
            ", \"program\": " + json_quoted(c.started) + ", \"recorded\": true, \"result\": true}";
        EXPECT_NE(traced_call().find(expected), std::string::npos) << traced_call() << "\n"
                                                                   << expected;
        // Without this, the next row would find two calls in the file and traced_call would fail.
        fs::remove(path("trace.jsonl"));
    }
    EXPECT_TRUE(ce::testing::reap_children().empty());
}

TEST_F(Shell, ProgramsStartOnTheirOwn) {
    std::string program = make_program("prog");
    fs::create_directory(path("elsewhere"));
    // The third row shows the splitting: leading, doubled and trailing spaces make no arguments,
    // quotes hold "a b" together and a backslash before a quote gives the quote itself, which
    // leaves two arguments. In the last row shell syntax must arrive as plain words, nine in
    // number.
    struct Case {
        std::u16string parameters;
        std::string directory;  // empty: none given
        int show;
        std::vector<std::string> arguments;
    } cases[] = {
        {u"", "", SW_SHOWNORMAL, {}},
        {u"one", path("elsewhere"), SW_SHOWMINIMIZED, {"one"}},
        {u" \"a b\"  c\\\"d ", "", SW_HIDE, {"a b", "c\"d"}},
        {u"$(touch x) ; `touch x` > x 'q' *",
         "",
         SW_SHOWNORMAL,
         {"$(touch", "x)", ";", "`touch", "x`", ">", "x", "'q'", "*"}},
    };
    for (const Case& c : cases) {
        std::u16string file = device(program);
        std::u16string directory = c.directory.empty() ? u"" : device(c.directory);
        SHELLEXECUTEINFO info = request(file);
        info.lpParameters = c.parameters.empty() ? nullptr : c.parameters.c_str();
        info.lpDirectory = c.directory.empty() ? nullptr : directory.c_str();
        info.nShow = c.show;
        ASSERT_TRUE(ShellExecuteEx(&info)) << GetLastError();
        EXPECT_GT(reinterpret_cast<uintptr_t>(info.hInstApp), 32u);
        EXPECT_EQ(info.hProcess, nullptr);

        // The caller has nothing left to reap of its own: the program came to
        // this process only as its subreaper, and it is the only one.
        std::vector<ce::testing::Reaped> reaped = ce::testing::reap_children();
        auto record = ce::testing::read_start_record(path("prog.record"));
        ASSERT_TRUE(record);
        ASSERT_EQ(reaped.size(), 1u);
        EXPECT_EQ(reaped[0].pid, record->pid);
        EXPECT_EQ(reaped[0].status, 0);
        EXPECT_EQ(record->arguments, c.arguments);
        // Without a directory the program inherits the caller's working directory, which SetUp
        // made root_.
        EXPECT_EQ(record->directory, c.directory.empty() ? root_ : c.directory);
        EXPECT_EQ(record->show, std::to_string(c.show));
        EXPECT_EQ(record->input, "/dev/null");
        // A session of its own keeps the program apart from the caller's terminal and its hangup
        // signal.
        EXPECT_NE(record->session, getsid(0));
        // Had a shell interpreted the last row, either the touch or the redirection would have
        // created this file.
        EXPECT_FALSE(fs::exists(path("x")));
        // A record left behind could pass for the next row's if that program failed to write one.
        fs::remove(path("prog.record"));
    }
}

// The caller runs in a child process of the test, which is not a
// subreaper: whatever the shell leaves as the caller's child would show there.
TEST_F(Shell, TheCallerHasNothingToWaitFor) {
    install_opener();
    struct Case {
        std::string file;
        std::string record;
    } cases[] = {
        {make_program("prog"), path("prog.record")},
        {make_document("doc.txt"), path("opener.record")},
    };
    for (const Case& c : cases) {
        std::u16string file = device(c.file);
        DWORD answer = in_child_process(false, [&]() -> DWORD {
            SHELLEXECUTEINFO info = request(file);
            if (!ShellExecuteEx(&info)) return GetLastError();
            int status = 0;
            // With WNOHANG, 0 means a child that still runs and a positive value one that has
            // ended. Only -1 with ECHILD proves that the caller has no child at all; the other
            // results become ERROR_GEN_FAILURE.
            pid_t left = waitpid(-1, &status, WNOHANG);
            return left < 0 && errno == ECHILD ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
        });
        EXPECT_EQ(answer, ERROR_SUCCESS) << c.file;
        // The program, orphaned, came to this process; it ends by itself.
        std::vector<ce::testing::Reaped> reaped = ce::testing::reap_children();
        auto record = ce::testing::read_start_record(c.record);
        ASSERT_TRUE(record) << c.file;
        // Looks for the recorded process among those reaped and does not insist that it is the
        // only one.
        EXPECT_TRUE(std::any_of(reaped.begin(), reaped.end(), [&](const auto& r) {
            return r.pid == record->pid && r.status == 0;
        })) << c.file;
    }
}

TEST_F(Shell, DocumentsGoToTheOpenerAsOneArgument) {
    install_opener();
    fs::create_directory(path("docs"));
    fs::create_directory(path("elsewhere"));
    // Gives the pattern *.vb in a document's name something to match. If a shell expanded the
    // name, the opener would receive a different argument.
    write_file(path("one.vb"), "");
    // A relative name is resolved against the caller's working directory and not against
    // lpDirectory: "docs\spaced name.txt" opens below root_ while the opener itself runs in
    // "elsewhere". "-rf.txt" arrives as a full path, so the opener cannot take it for an option.
    struct Case {
        std::u16string file;  // as the caller names it
        std::string opened;   // what the opener must receive
        std::string directory;
    } cases[] = {
        {device(make_document("plain.txt")), path("plain.txt"), ""},
        {device(make_document("a;b $(touch x) 'q' \"d\" *.vb")),
         path("a;b $(touch x) 'q' \"d\" *.vb"), ""},
        {u"-rf.txt", make_document("-rf.txt"), ""},
        {u"docs\\spaced name.txt", make_document("docs/spaced name.txt"), path("elsewhere")},
        {device(path("docs")), path("docs"), ""},
    };
    for (const Case& c : cases) {
        std::u16string directory = c.directory.empty() ? u"" : device(c.directory);
        SHELLEXECUTEINFO info = request(c.file);
        // Must not reach the opener; the exact comparison of the arguments below would show it as
        // a second one.
        info.lpParameters = u"--extra";
        info.lpDirectory = c.directory.empty() ? nullptr : directory.c_str();
        ASSERT_TRUE(ShellExecuteEx(&info)) << c.opened << ": " << GetLastError();
        std::vector<ce::testing::Reaped> reaped = ce::testing::reap_children();
        auto record = ce::testing::read_start_record(path("opener.record"));
        ASSERT_TRUE(record) << c.opened;
        ASSERT_EQ(reaped.size(), 1u);
        EXPECT_EQ(reaped[0].pid, record->pid);
        EXPECT_EQ(record->arguments, std::vector<std::string>{c.opened});
        EXPECT_EQ(record->directory, c.directory.empty() ? root_ : c.directory);
        EXPECT_EQ(record->show, "1");
        EXPECT_FALSE(fs::exists(path("x")));
        fs::remove(path("opener.record"));
    }
}

TEST_F(Shell, AProgramThatCannotRunIsReported) {
    write_file(path("not-a-program"), "no interpreter line\n");
    // The execute bit makes the file count as a program, so the failure comes from the attempt to
    // run it. Record mode would not get that far, which is why CE_SHELL stays unset here.
    fs::permissions(path("not-a-program"), fs::perms::owner_all);
    std::u16string file = device(path("not-a-program"));
    SHELLEXECUTEINFO info = request(file);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ShellExecuteEx(&info));
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info.hInstApp), SE_ERR_BAD_FORMAT);
    // The side that tried to run it ends on its own.
    for (const auto& r : ce::testing::reap_children()) EXPECT_NE(r.status, 0);
}

TEST_F(Shell, InjectedFaultFailsTheCall) {
    std::string program = make_program("prog");
    // The plan makes the first ShellExecuteEx call fail with error 5, which is
    // ERROR_ACCESS_DENIED.
    ASSERT_TRUE(ce::testing::set_fault_plan("ShellExecuteEx#1=5"));
    std::u16string file = device(program);
    SHELLEXECUTEINFO info = request(file);
    EXPECT_FALSE(ShellExecuteEx(&info));
    // Withdrawn before the checks, so it cannot affect later tests. The last error is read after
    // this, so it has to survive the call.
    ce::testing::set_fault_plan("");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info.hInstApp), SE_ERR_ACCESSDENIED);
    // Record mode is off here, so an empty list shows that the fault struck before anything was
    // started.
    EXPECT_TRUE(ce::testing::reap_children().empty());
}

}  // namespace
