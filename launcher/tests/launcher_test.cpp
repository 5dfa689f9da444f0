// The launcher, copied under another name into a folder of its own with the
// layer's library beside it, started as the user would start it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "ce/testing/library.h"
#include "ce/testing/process.h"
#include "ce/testing/started_program.h"
#include "ce/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr char kHostApplication[] = "tallmere.vb";
constexpr size_t kPathBuffer = 260;  // the launcher's buffer, terminator included

// A Linux path in device form, as the trace writes it in JSON.
std::string json_device_path(const std::string& linux_path) {
    std::string out = "\"";
    for (char c : linux_path) out += c == '/' ? std::string("\\\\") : std::string(1, c);
    return out + "\"";
}

// Whatever the launcher starts ends up as this process's child.
class Launcher : public ::testing::Test {
  protected:
    void SetUp() override {
        ce::testing::become_subreaper();
        root_ = fs::canonical(dir_.path()).string();
    }

    std::string path(const std::string& name) const { return root_ + "/" + name; }

    // The launcher as `folder/name`; it finds the layer's library beside
    // itself.
    static std::string install(const std::string& folder, const std::string& name) {
        fs::copy_file(ce::testing::bin_dir() + "/launcher", folder + "/" + name);
        fs::copy_file(ce::testing::bin_dir() + "/libcecore.so", folder + "/libcecore.so");
        return folder + "/" + name;
    }

    // Starts the launcher with the show command given the way the shell
    // hands it over (none: started from a terminal), tracing into `trace`.
    static ce::testing::RunResult start(const std::string& launcher, const std::string& directory,
                                        std::optional<std::string> show, const std::string& trace,
                                        std::optional<std::string> faults = std::nullopt) {
        ce::testing::RunOptions options;
        options.directory = directory;
        options.env = {{"CE_SHOWCMD", show},
                       {"CE_TRACE", trace},
                       {"CE_FAULTS", faults},
                       {"CE_SHELL", std::nullopt}};
        return ce::testing::run({launcher}, options);
    }

    static bool traced_shell_call(const std::string& trace) {
        return ce::testing::read_file(trace).find("\"call\": \"ShellExecuteEx\"") !=
               std::string::npos;
    }

    ce::testing::TempDir dir_;
    std::string root_;
};

TEST_F(Launcher, StartsTallmereBesideItselfWithItsShowCommand) {
    struct Case {
        std::optional<std::string> show;  // as the launcher is given it
        std::string passed_on;
    } cases[] = {
        {"2", "2"},
        {"0", "0"},
        {std::nullopt, "1"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string base = path("case" + std::to_string(i));
        fs::create_directories(base + "/app");
        fs::create_directories(base + "/elsewhere");
        std::string launcher = install(base + "/app", "start-here");
        // The host application waits for "go", which is made only after the
        // launcher has ended: the launcher cannot have waited for it.
        ce::testing::write_recording_program(base + "/app/" + kHostApplication, base + "/record",
                                             base + "/go");

        ce::testing::RunResult result =
            start(launcher, base + "/elsewhere", c.show, base + "/trace");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_FALSE(fs::exists(base + "/record"));
        ce::testing::write_file(base + "/go", "");

        std::vector<ce::testing::Reaped> reaped = ce::testing::reap_children();
        auto record = ce::testing::read_start_record(base + "/record");
        ASSERT_TRUE(record) << ce::testing::read_file(base + "/trace");
        ASSERT_EQ(reaped.size(), 1u);
        EXPECT_EQ(reaped[0].pid, record->pid);
        EXPECT_EQ(reaped[0].status, 0);
        EXPECT_TRUE(record->arguments.empty());
        EXPECT_EQ(record->directory, base + "/elsewhere");
        EXPECT_EQ(record->show, c.passed_on);
        EXPECT_EQ(record->input, "/dev/null");
    }
}

TEST_F(Launcher, EndsWithZeroWhenThereIsNothingToStart) {
    struct Case {
        const char* why;
        std::optional<std::string> faults;
        bool shell_called;
    } cases[] = {
        {"no host application beside it", std::nullopt, true},
        {"its own path unknown", "GetModuleFileNameW#1=31", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string base = path("case" + std::to_string(i));
        fs::create_directory(base);
        std::string launcher = install(base, "launcher");
        ce::testing::RunResult result = start(launcher, root_, "1", base + "/trace", c.faults);
        EXPECT_EQ(result.status, 0) << c.why << ": " << result.err;
        EXPECT_TRUE(ce::testing::reap_children().empty()) << c.why;
        std::string trace = ce::testing::read_file(base + "/trace");
        EXPECT_EQ(traced_shell_call(base + "/trace"), c.shell_called) << c.why << "\n" << trace;
        if (c.shell_called) {
            EXPECT_NE(trace.find("\"file\": " + json_device_path(base + "/" + kHostApplication)),
                      std::string::npos)
                << trace;
            EXPECT_NE(trace.find("\"error\": 2, \"result\": false}"), std::string::npos) << trace;
        }
    }
}

// Creates folders under `base` down to one whose path is exactly `length`
// characters long; returns every folder on the way, the deepest last.
std::vector<std::string> make_folders_of_length(const std::string& base, size_t length) {
    std::vector<std::string> folders{base};
    std::string folder = base;
    while (folder.size() < length) {
        size_t room = length - folder.size() - 1;
        size_t n = std::min<size_t>(room, 100);
        // Never leave room for a "/" alone.
        if (room - n == 1) --n;
        folder += "/" + std::string(n, 'd');
        fs::create_directory(folder);
        folders.push_back(folder);
    }
    return folders;
}

// Around the launcher's buffer: its own path must fit for it to know its
// folder, and the folder's path with the host application's name (and the
// terminator) must fit for it to name the host application. Every folder
// above holds a decoy host application that must never start.
TEST_F(Launcher, LongFoldersNeverOverflowItsBuffer) {
    const size_t host_name = std::size(kHostApplication) - 1;
    struct Case {
        const char* why;
        size_t folder;  // length of the folder's path
        std::string launcher;
        bool started;
    } cases[] = {
        {"host application's path fills the buffer", kPathBuffer - 2 - host_name, "start", true},
        {"host application's path one too long", kPathBuffer - 1 - host_name, "start", false},
        {"own path fills the buffer, host's does not fit", kPathBuffer - 7, "start", false},
        {"own name longer than the host's", 150, std::string(kPathBuffer - 152, 'n'), true},
        {"own path cut by one", 150, std::string(kPathBuffer - 151, 'n'), false},
        {"own path cut inside the folders", 400, "start", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string base = path(std::to_string(i));
        fs::create_directory(base);
        std::vector<std::string> folders = make_folders_of_length(base, c.folder);
        for (size_t f = 0; f + 1 < folders.size(); ++f)
            ce::testing::write_recording_program(folders[f] + "/" + kHostApplication,
                                                 base + "/decoy");
        ASSERT_EQ(folders.back().size(), c.folder) << c.why;
        std::string launcher = install(folders.back(), c.launcher);
        ce::testing::write_recording_program(folders.back() + "/" + kHostApplication,
                                             base + "/record");

        ce::testing::RunResult result = start(launcher, root_, "1", base + "/trace");
        EXPECT_EQ(result.status, 0) << c.why << ": " << result.err;
        std::vector<ce::testing::Reaped> reaped = ce::testing::reap_children();
        EXPECT_EQ(reaped.size(), c.started ? 1u : 0u) << c.why;
        EXPECT_EQ(fs::exists(base + "/record"), c.started) << c.why;
        EXPECT_FALSE(fs::exists(base + "/decoy")) << c.why;
        EXPECT_EQ(traced_shell_call(base + "/trace"), c.started) << c.why;
    }
}

}  // namespace
