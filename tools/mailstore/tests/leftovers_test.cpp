// What a killed `mailstore load` leaves beside the store, and the next
// create that clears it away, as users run the program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The files of store builds beside `store`: "store.db.new-XXXXXX" and their
// journals.
std::set<std::string> build_files(const std::string& store) {
    const fs::path path(store);
    const std::string prefix = path.filename().string() + ".new-";
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.insert(name);
    }
    return out;
}

// A fixture large enough that its load is still writing when looked at.
std::string large_fixture() {
    nlohmann::json messages = nlohmann::json::array();
    for (int i = 0; i < 5000; ++i)
        messages.push_back({{"props",
                             {{"0x0037001F", "message " + std::to_string(i)},
                              {"0x1000001F", std::string(200, static_cast<char>('a' + i % 26))}}}});
    nlohmann::json fixture = {{"stores",
                               {{{"name", "ActiveSync"},
                                 {"default", true},
                                 {"folders", {{{"name", "Inbox"}, {"messages", messages}}}}}}}};
    return fixture.dump();
}

// A `mailstore load` caught while it writes its build, its journal there.
class LoadInProgress {
  public:
    LoadInProgress(const std::string& store, const std::string& fixture) {
        const std::set<std::string> before = build_files(store);
        const char* argv[] = {MAILSTORE_PATH, "--store",       store.c_str(),
                              "load",         fixture.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, MAILSTORE_PATH, &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("mailstore cannot be started");
        for (;;) {
            for (const std::string& name : build_files(store))
                if (!before.count(name) && name.ends_with("-journal")) return;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("the load ended before its build was seen");
            }
            usleep(200);
        }
    }
    ~LoadInProgress() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    LoadInProgress(const LoadInProgress&) = delete;
    LoadInProgress& operator=(const LoadInProgress&) = delete;

    void signal(int number) const { kill(pid_, number); }
    // The exit code once it has ended, -1 when it did not exit normally.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
};

// A build whose process was killed is removed by the next create; one whose
// process still runs (stopped here) is left alone and finishes its work.
TEST(MailstoreLeftovers, TheNextCreateRemovesTheBuildsOfKilledProcesses) {
    ce::testing::TempDir dir;
    const std::string store = dir.file("store.db");
    const std::string fixture = dir.file("fixture.json");
    ce::testing::write_file(fixture, large_fixture());

    {
        LoadInProgress killed(store, fixture);
        killed.signal(SIGKILL);
        EXPECT_EQ(killed.wait(), -1);
    }
    const std::set<std::string> left = build_files(store);
    ASSERT_EQ(left.size(), 2u) << "the killed load left its build and journal";

    LoadInProgress stopped(store, fixture);
    stopped.signal(SIGSTOP);
    std::set<std::string> running = build_files(store);
    for (const std::string& name : left) running.erase(name);
    ASSERT_EQ(running.size(), 2u);

    const ce::testing::RunResult init =
        ce::testing::run({MAILSTORE_PATH, "--store", store, "init"});
    EXPECT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(build_files(store), running);

    stopped.signal(SIGCONT);
    EXPECT_NE(stopped.wait(), 0) << "the store was made by init meanwhile";
    EXPECT_EQ(build_files(store), std::set<std::string>{});
    EXPECT_TRUE(fs::is_regular_file(store));
}

}  // namespace
