// zuvaK through the loaded ZUVAK.dll, as the host application calls it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "ce/internal/paths.h"
#include "ce/internal/u16.h"
#include "ce/shell.h"
#include "ce/testing/library.h"
#include "ce/testing/started_program.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"

namespace fs = std::filesystem;

namespace {

using ce::testing::json_quoted;
using ZuvaK = int32_t(const WCHAR*);

// Bait for anything that would hand the name to a command shell: $(touch x) would leave a file x
// behind, and *.vb would match the one.vb that SetUp puts in the working folder.
constexpr char kMetacharacters[] = "a;b $(touch x) 'q' \"d\" *.vb";

// What prepare() puts on disk, and so which way the shell should go: through the opener, straight
// to the file, or nowhere.
enum class Kind { kDocument, kProgram, kMissing };

struct Case {
    const char* name;
    Kind kind;
};

const Case kCases[] = {
    {"letter.txt", Kind::kDocument},   {kMetacharacters, Kind::kDocument}, {"tool", Kind::kProgram},
    {kMetacharacters, Kind::kProgram}, {"missing.txt", Kind::kMissing},
};

// The caller works in a folder of its own, with a recording opener first on
// PATH; whatever the shell starts ends up as this process's child.
class Zuvak : public ::testing::Test {
  protected:
    void SetUp() override {
        // Symbolic links are resolved, so that paths built on root_ compare equal to the working
        // directory a started program records.
        root_ = fs::canonical(dir_.path()).string();
        fs::create_directory(path("work"));
        fs::current_path(path("work"));
        write_file(path("work/one.vb"), "");
        fs::create_directory(path("opener-bin"));
        ce::testing::write_recording_program(path("opener-bin/xdg-open"), path("opener.record"));
        // The opener's folder goes in front, so the recording xdg-open is found before a real one.
        const std::string search = sandbox_.saved_path().value_or("/usr/bin:/bin");
        setenv("PATH", (path("opener-bin") + ":" + search).c_str(), 1);
    }

    std::string path(const std::string& name) const { return root_ + "/" + name; }
    static void write_file(const std::string& at, const std::string& bytes) {
        ce::testing::write_file(at, bytes);
    }

    // Prepares the case in a folder of its own; returns the file's path.
    std::string prepare(const Case& c, size_t index) const {
        // The index keeps apart the two cases that share a name, one a document and one a program.
        std::string folder = path("case" + std::to_string(index));
        fs::create_directory(folder);
        std::string file = folder + "/" + c.name;
        if (c.kind == Kind::kDocument) write_file(file, "a document\n");
        if (c.kind == Kind::kProgram)
            ce::testing::write_recording_program(file, path("program.record"));
        return file;
    }

    int32_t zuvak(const std::u16string& path) const { return zuvak_(path.c_str()); }

    ce::testing::TempDir dir_;
    std::string root_;
    ce::testing::Library library_{"ZUVAK.dll"};
    // Declared after library_, which must be loaded before the export can be looked up.
    ZuvaK* zuvak_ = library_.get<ZuvaK>("zuvaK");
    ce::testing::ShellSandbox sandbox_;
};

// With CE_SHELL set to record, the shell traces what it would start and starts nothing. The whole
// trace line is compared, so the order of the keys counts.
TEST_F(Zuvak, RecordsTheRequestAsGiven) {
    setenv("CE_SHELL", "record", 1);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        std::string file = prepare(c, i);
        std::u16string device = ce::to_device_path(file);
        std::string trace = path("trace" + std::to_string(i));
        // Each case has a trace file of its own, left again right after the call, so that it holds
        // the one request.
        ce::testing::set_trace_file(trace);
        EXPECT_EQ(zuvak(device), 1) << file;
        ce::testing::set_trace_file("");

        std::string expected =
            "{\"call\": \"ShellExecuteEx\", \"size\": " + std::to_string(sizeof(SHELLEXECUTEINFO)) +
            ", \"file\": " + json_quoted(ce::to_utf8(device)) +
            ", \"verb\": null, \"parameters\": null, \"directory\": null, "
            "\"show\": 1, ";
        // Error 2 shows in the trace alone; zuvaK has returned 1 as for the other cases.
        if (c.kind == Kind::kMissing) {
            expected += "\"error\": 2, \"result\": false}\n";
        } else if (c.kind == Kind::kDocument) {
            expected +=
                "\"action\": \"open\", \"program\": " + json_quoted(path("opener-bin/xdg-open")) +
                ", \"recorded\": true, \"result\": true}\n";
        } else {
            expected += "\"action\": \"start\", \"program\": " + json_quoted(file) +
                        ", \"recorded\": true, \"result\": true}\n";
        }
        EXPECT_EQ(ce::testing::read_file(trace), expected);
    }
    EXPECT_TRUE(ce::testing::reap_children().empty());
}

// Calls through the pointer itself, since the zuvak() helper takes a string and cannot pass NULL.
TEST_F(Zuvak, ANullPathStillGivesOne) {
    EXPECT_EQ(zuvak_(nullptr), 1);
    EXPECT_TRUE(ce::testing::reap_children().empty());
}

TEST_F(Zuvak, OpensDocumentsAndStartsPrograms) {
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        std::string file = prepare(c, i);
        EXPECT_EQ(zuvak(ce::to_device_path(file)), 1) << file;

        std::vector<ce::testing::Reaped> reaped = ce::testing::reap_children();
        std::string record_file =
            c.kind == Kind::kDocument ? path("opener.record") : path("program.record");
        auto record = ce::testing::read_start_record(record_file);
        if (c.kind == Kind::kMissing) {
            EXPECT_TRUE(reaped.empty());
            EXPECT_FALSE(record);
            continue;
        }
        // Assertions, not expectations: the lines below dereference record and reaped[0].
        ASSERT_TRUE(record) << file;
        ASSERT_EQ(reaped.size(), 1u) << file;
        EXPECT_EQ(reaped[0].pid, record->pid);
        EXPECT_EQ(reaped[0].status, 0);
        // A program gets no arguments; the opener gets the path as one.
        std::vector<std::string> arguments;
        // A name with spaces and quotes must still arrive as a single argument.
        if (c.kind == Kind::kDocument) arguments.push_back(file);
        EXPECT_EQ(record->arguments, arguments) << file;
        EXPECT_EQ(record->directory, path("work")) << file;
        EXPECT_EQ(record->show, "1") << file;
        EXPECT_NE(record->session, getsid(0)) << file;
        // A touch x could have run in the working folder or in the file's own, so both are looked
        // at.
        EXPECT_FALSE(fs::exists(path("work/x"))) << file;
        EXPECT_FALSE(fs::exists(path("case" + std::to_string(i) + "/x"))) << file;
        // The missing case looks for program.record, which the program cases before it write; left
        // in place, theirs would be taken for its own.
        fs::remove(record_file);
    }
}

}  // namespace
