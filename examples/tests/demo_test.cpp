// The main job, end to end: the demo runner builds a store from the sample
// messages, the launcher starts the sample host application through the
// shell, and the host drives the three libraries by export name.
#include <gtest/gtest.h>

#include <string>

#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"

namespace {

using ce::testing::run;
using ce::testing::RunOptions;
using ce::testing::TempDir;

// One run of the demo serves the whole suite. Suite set-up runs it once and keeps the folder, the
// options, the runner's result and a dump of the store in static members; the tests then look for
// expected text in these. One test also starts the host a second time, on the store the first run
// left.
class Demo : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        demo_dir_ = new TempDir;
        RunOptions options;
        options.env["DISPLAY"] = std::nullopt;
        options.env["WAYLAND_DISPLAY"] = std::nullopt;
        options.env["CE_SOUND"] = "silent";
#ifdef CE_PRELOAD
        // Programs that inherit this environment load the preload too, so leak detection is off: a
        // leak in one of them would otherwise turn its exit status into a failure.
        options.env["LD_PRELOAD"] = CE_PRELOAD;
        options.env["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
        std::string folder = demo_dir_->file("demo");
        options_ = new RunOptions(options);
        result_ = new ce::testing::RunResult(
            run({CE_SOURCE_DIR "/tools/run-demo", CE_BUILD_DIR, folder}, options));
        // Taken once the runner has ended and before any test, so the host's second run on the
        // same store cannot change what the dump shows.
        dump_ = new std::string(
            run({CE_BUILD_DIR "/bin/mailstore", "--store", folder + "/store.db", "dump"}).out);
    }
    // A pointer that set-up did not reach is still null, and deleting null does nothing.
    static void TearDownTestSuite() {
        delete options_;
        delete result_;
        delete dump_;
        delete demo_dir_;
    }
    static bool printed(const std::string& text) {
        return result_->out.find(text) != std::string::npos;
    }

    // Static because GoogleTest makes a new fixture object for each test.
    static TempDir* demo_dir_;
    static RunOptions* options_;
    static ce::testing::RunResult* result_;
    static std::string* dump_;
};

TempDir* Demo::demo_dir_ = nullptr;
RunOptions* Demo::options_ = nullptr;
ce::testing::RunResult* Demo::result_ = nullptr;
std::string* Demo::dump_ = nullptr;

TEST_F(Demo, HostRunsToTheEndThroughTheLauncher) {
    EXPECT_EQ(result_->status, 0) << result_->out << result_->err;
    for (const char* line :
         {"QN_MailLogin -> 1", "[0] ActiveSync", "[1] Archive 2001", "QN_MailLogout -> 1"})
        EXPECT_TRUE(printed(line)) << line << "\n" << result_->out;
}

// The launcher cannot report how the detached host ended; run the host
// again directly so that a crash while the libraries unload shows.
TEST_F(Demo, HostExitsCleanlyWithTheLibrariesUnloading) {
    // A copy, so that the changes below stay out of the shared options.
    RunOptions options = *options_;
    std::string folder = demo_dir_->file("demo");
    options.env["CE_STORE"] = folder + "/store.db";
    options.env["DEMO_STATUS"] = std::nullopt;
    options.directory = folder;
    ce::testing::RunResult again = run({folder + "/tallmere.vb"}, options);
    EXPECT_EQ(again.status, 0) << again.err;
    // Stricter than the status: a message printed during unloading fails the test even when the
    // host exits with 0.
    EXPECT_EQ(again.err, "");
}

TEST_F(Demo, FolderTreeShowsParents) {
    for (const char* line : {"Inbox   (position 1, parent 0)", "Projects   (position",
                             "Lighthouse   (position", "Deleted Items   (position"})
        EXPECT_TRUE(printed(line)) << line << "\n" << result_->out;
}

TEST_F(Demo, MessageFieldsAndAttachmentsReachTheHost) {
    EXPECT_TRUE(printed("Subject:   Tide tables for May")) << result_->out;
    EXPECT_TRUE(printed("names: tides-may.csv;pier-plan.txt")) << result_->out;
    std::string csv = ce::testing::read_file(demo_dir_->file("demo/out/tides-may.csv"));
    // 25 characters of header, a bare line feed and the first character of the first row make 27.
    // A shorter file gives a shorter string and fails the comparison.
    EXPECT_EQ(csv.substr(0, 27), "date,high water,low water\n2");
}

TEST_F(Demo, ComposedMailReachedTheStore) {
    EXPECT_TRUE(printed("QN_SendEMail -> 1")) << result_->out;
    EXPECT_TRUE(printed("QN_CreateMessage -> 1")) << result_->out;
    // The return values above are the host's own account; the dump shows what the store really
    // holds.
    EXPECT_NE(dump_->find("Re: Tide tables for May"), std::string::npos) << *dump_;
    EXPECT_NE(dump_->find("reply-notes.txt"), std::string::npos) << *dump_;
    EXPECT_NE(dump_->find("Photos from the trip"), std::string::npos) << *dump_;
}

TEST_F(Demo, DialReachesTheFarEndAndFailuresAreExplained) {
    // The digits 0 to 9 are 30 to 39, then come a semicolon (3B), carriage return and line feed.
    EXPECT_TRUE(printed("the far end received: 30 31 32 33 34 35 36 37 38 39 3B 0D 0A"))
        << result_->out;
    EXPECT_TRUE(printed("QN_OpenMessageStore(\"No such store\") -> 0")) << result_->out;
    EXPECT_FALSE(printed("error text: \n")) << result_->out;
    EXPECT_TRUE(printed("zuvaK(out/")) << result_->out;
}

}  // namespace
