// DTMFDial through the loaded library: which clip each key plays, for how
// long, and that keys outside the table play nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "ce/testing/scoped_env.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"
#include "dorvik_library.h"

namespace {

using Clock = std::chrono::steady_clock;
using ce::testing::ScopedEnv;
using dorvik::testing::DorvikLibrary;

size_t files_in(const std::string& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Sounds are captured as files in `recordings_`, kept apart from `dir_` so that the trace file is
// not counted as one. `recordings_` must be declared before `sound_`, whose initializer reads its
// path.
class Dtmf : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so neither the trace nor a fault plan carries over into
    // the next test.
    void TearDown() override {
        ce::testing::set_trace_file("");
        ce::testing::set_fault_plan("");
    }
    // Switches tracing off before reading, so a test calls this only once it has made the calls it
    // wants to see.
    std::string trace() {
        ce::testing::set_trace_file("");
        return ce::testing::read_file(dir_.file("trace.jsonl"));
    }
    DorvikLibrary dorvik_;
    ce::testing::TempDir dir_;
    ce::testing::TempDir recordings_;
    ScopedEnv sound_{"CE_SOUND", "dir:" + recordings_.path()};
};

TEST_F(Dtmf, EachKeyPlaysItsClipToTheEnd) {
    using std::chrono::microseconds;
    // The product exceeds a 32-bit int, hence the LL; the division rounds down to 99954
    // microseconds.
    const microseconds kShort(2204LL * 1'000'000 / 22050);  // 99.95 ms
    struct Case {
        int32_t key;
        int clip;
        // The two longer clips hold 4320 and 4560 samples at 8000 a second, which makes 540 and
        // 570 ms.
        microseconds length;
    } cases[] = {
        {0, 131, kShort},
        {1, 132, kShort},
        {2, 133, kShort},
        {3, 134, kShort},
        {4, 135, kShort},
        {5, 136, kShort},
        {6, 137, kShort},
        {7, 140, kShort},
        {8, 141, kShort},
        {9, 142, kShort},
        {10, 143, microseconds(540'000)},
        {11, 144, kShort},
        {12, 145, kShort},
        {13, 146, microseconds(570'000)},
    };
    ce::testing::set_trace_file(dir_.file("trace.jsonl"));
    size_t played = 0;
    for (const Case& c : cases) {
        Clock::time_point start = Clock::now();
        EXPECT_EQ(dorvik_.DTMFDial(c.key), 1) << "key " << c.key;
        // Only a lower bound: the call must not return before the clip has had time to play, while
        // a slow machine may take longer.
        EXPECT_GE(Clock::now() - start, c.length) << "key " << c.key;
        // Each dial adds one file, and the running count also gives its name: the first is
        // 0001.wav.
        ASSERT_EQ(files_in(recordings_.path()), ++played) << "key " << c.key;
        char name[16];
        std::snprintf(name, sizeof name, "%04zu.wav", played);
        std::string written = ce::testing::read_file(recordings_.file(name));
        EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()),
                  dorvik_.clip(static_cast<WORD>(c.clip)))
            << "key " << c.key << " should play clip " << c.clip;
    }

    // One PlaySoundW per key, in order, naming the clip in the library.
    const std::string lines = trace();
    const std::string module = std::to_string(reinterpret_cast<uintptr_t>(dorvik_.module()));
    size_t at = 0;
    for (const Case& c : cases) {
        std::string call = "{\"call\": \"PlaySoundW\", \"resource\": " + std::to_string(c.clip) +
                           ", \"module\": " + module + ", \"flags\": \"0x00040004\"";
        // Searching on from the end of the previous match makes the order count, not just the
        // presence.
        size_t found = lines.find(call, at);
        ASSERT_NE(found, std::string::npos) << "key " << c.key << ": " << call << "\n" << lines;
        at = found + call.size();
    }
}

TEST_F(Dtmf, KeysOutsideTheTablePlayNothing) {
    ce::testing::set_trace_file(dir_.file("trace.jsonl"));
    // 14 is the first value past the last key, 13; the others reach to both ends of the integer
    // range.
    for (int32_t key : {14, 15, 100, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(dorvik_.DTMFDial(key), 1) << key;
    EXPECT_EQ(files_in(recordings_.path()), 0u);
    EXPECT_EQ(trace().find("PlaySoundW"), std::string::npos);
}

TEST_F(Dtmf, FailedSoundStillGivesOne) {
    ASSERT_TRUE(ce::testing::set_fault_plan("PlaySoundW#1+=31"));
    for (int32_t key : {0, 10}) EXPECT_EQ(dorvik_.DTMFDial(key), 1) << key;
    // A failure of another kind: the fault plan is lifted, but the folder for the sounds does not
    // exist.
    ScopedEnv nowhere("CE_SOUND", "dir:" + dir_.file("missing"));
    ce::testing::set_fault_plan("");
    EXPECT_EQ(dorvik_.DTMFDial(5), 1);
    EXPECT_EQ(files_in(recordings_.path()), 0u);
}

}  // namespace
