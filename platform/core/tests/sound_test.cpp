/*
 * Plays small WAVE images through PlaySoundW and checks the result, the last error and what
 * reached the output. CE_SOUND selects that output: "silent" just takes the clip's time, "dir:"
 * and a folder writes numbered files, and "alsa" uses the sound device. Most tests pass an image
 * built in memory and set CE_SOUND for their own scope. Timing checks set lower limits only, since
 * a busy machine may make a call longer but never shorter than its clip.
 */
#include "ce/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "ce/errors.h"
#include "ce/resources.h"
#include "ce/testing/scoped_env.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"
#include "wave_images.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using ce::testing::pcm8_clip;
using ce::testing::ScopedEnv;
using ce::testing::WaveImage;

// With SND_MEMORY the name parameter carries the address of the image. No length is passed along,
// so the player has to take the size from the image's own header.
BOOL play_memory(const Bytes& image, DWORD flags = SND_MEMORY) {
    return PlaySoundW(reinterpret_cast<LPCWSTR>(image.data()), nullptr, flags);
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes bytes_of(const std::string& path) {
    std::string text = ce::testing::read_file(path);
    return Bytes(text.begin(), text.end());
}

class Sound : public ::testing::Test {
  protected:
    // Also ends tracing when a test stops early at a failed assertion, before its folder goes
    // away.
    void TearDown() override { ce::testing::set_trace_file(""); }
    ce::testing::TempDir dir_;
};

TEST_F(Sound, SilentOutputTakesTheClipsDuration) {
    ScopedEnv sound("CE_SOUND", "silent");
    Bytes clip = pcm8_clip(8000, 1600);  // 200 ms
    Clock::time_point start = Clock::now();
    EXPECT_EQ(play_memory(clip), TRUE);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(Sound, TwoCallsNeverOverlap) {
    ScopedEnv sound("CE_SOUND", "silent");
    Bytes clip = pcm8_clip(8000, 1200);  // 150 ms
    Clock::time_point start = Clock::now();
    // Two clips of 150 ms need at least 300 ms one after the other. Played at the same time they
    // could finish in about 150 ms.
    std::thread other([&] { EXPECT_EQ(play_memory(clip), TRUE); });
    EXPECT_EQ(play_memory(clip), TRUE);
    other.join();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(Sound, FolderOutputWritesEachClipUnderTheNextNumber) {
    ScopedEnv sound("CE_SOUND", "dir:" + dir_.path());
    // 80 samples at 8000 Hz last 10 ms, and 221 at 22050 Hz just over 10 ms. The different rates
    // also show that each file keeps its own header.
    Bytes first = pcm8_clip(8000, 80), second = pcm8_clip(22050, 221);
    Clock::time_point start = Clock::now();
    ASSERT_EQ(play_memory(first), TRUE);
    ASSERT_EQ(play_memory(second), TRUE);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));  // 10 ms + 10 ms
    EXPECT_EQ(files_in(dir_.path()), (std::vector<std::string>{"0001.wav", "0002.wav"}));
    EXPECT_EQ(bytes_of(dir_.file("0001.wav")), first);
    EXPECT_EQ(bytes_of(dir_.file("0002.wav")), second);
}

TEST_F(Sound, FolderOutputContinuesAfterTheHighestRecording) {
    // The next number follows the highest one and fills no gaps: 0001 and 0007 lead to 0008. A
    // name counts if it is a number of at least four digits with the ending .wav, so in the second
    // row 0003.wav alone counts. Four digits are a minimum width, and 9999 is followed by 10000.
    struct Case {
        const char* why;
        std::vector<std::string> existing;
        const char* next;
    } cases[] = {
        {"after earlier recordings", {"0001.wav", "0007.wav"}, "0008.wav"},
        {"other names do not count",
         {"0003.wav", "12.wav", "0009.txt", "x0010.wav", "00a1.wav"},
         "0004.wav"},
        {"past four digits", {"9999.wav"}, "10000.wav"},
        {"a folder of other files", {"notes.txt"}, "0001.wav"},
    };
    Bytes clip = pcm8_clip(8000, 8);
    for (const Case& c : cases) {
        ce::testing::TempDir folder;
        for (const std::string& name : c.existing)
            ce::testing::write_file(folder.file(name), "kept");
        ScopedEnv sound("CE_SOUND", "dir:" + folder.path());
        ASSERT_EQ(play_memory(clip), TRUE) << c.why;
        EXPECT_EQ(bytes_of(folder.file(c.next)), clip) << c.why;
        for (const std::string& name : c.existing)
            EXPECT_EQ(ce::testing::read_file(folder.file(name)), "kept");
        // Exactly one file was added, and the check above shows that the earlier ones kept their
        // content.
        EXPECT_EQ(files_in(folder.path()).size(), c.existing.size() + 1) << c.why;
    }
}

TEST_F(Sound, FolderThatCannotBeWrittenFailsTheCall) {
    // The folder is never created, and the call must report that instead of creating it.
    ScopedEnv sound("CE_SOUND", "dir:" + dir_.file("missing"));
    SetLastError(0);
    EXPECT_EQ(play_memory(pcm8_clip(8000, 8)), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
}

TEST_F(Sound, MalformedClipIsRefusedAndNothingPlays) {
    // Writing to a folder makes playing visible: an empty folder at the end proves that no refused
    // clip got through.
    ScopedEnv sound("CE_SOUND", "dir:" + dir_.path());
    const Bytes data(64, 128);
    struct Case {
        const char* why;
        Bytes image;
    } cases[] = {
        {"not a wave", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}},
        {"no data chunk", WaveImage().format(1, 1, 8000, 8).bytes()},
        {"IEEE float", WaveImage().format(3, 1, 8000, 32).chunk("data", data).bytes()},
        {"chunk beyond the image",
         WaveImage().format(1, 1, 8000, 8).chunk("data", data).bytes(-10)},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(play_memory(c.image), FALSE) << c.why;
        EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT) << c.why;
    }
    EXPECT_TRUE(files_in(dir_.path()).empty());
}

TEST_F(Sound, OnlyResourceAndMemoryClipsAreTaken) {
    ScopedEnv sound("CE_SOUND", "dir:" + dir_.path());
    Bytes clip = pcm8_clip(8000, 8);
    // SND_RESOURCE is 0x00040004 and includes the SND_MEMORY bit 0x4. The last row takes that bit
    // away and leaves 0x00040000, which is refused. SND_SYNC is 0, so by itself it names no source
    // for the clip.
    struct Case {
        DWORD flags;
        BOOL result;
    } cases[] = {
        {SND_MEMORY, TRUE},
        {SND_MEMORY | SND_NODEFAULT, TRUE},
        {SND_MEMORY | SND_ASYNC, FALSE},
        {SND_FILENAME, FALSE},
        {SND_SYNC, FALSE},
        {SND_RESOURCE & ~SND_MEMORY, FALSE},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(play_memory(clip, c.flags), c.result) << std::hex << c.flags;
        if (!c.result) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS) << std::hex << c.flags;
        }
    }
    // One file for each of the two accepted rows. The null sound below succeeds as well but must
    // not add a third.
    EXPECT_EQ(files_in(dir_.path()).size(), 2u);
    EXPECT_EQ(PlaySoundW(nullptr, nullptr, SND_MEMORY), TRUE);
    EXPECT_EQ(files_in(dir_.path()).size(), 2u);
}

TEST_F(Sound, MissingResourceFailsWithTheLookupsError) {
    ScopedEnv sound("CE_SOUND", "dir:" + dir_.path());
    SetLastError(0);
    // A null module means the running program. The error of the failed lookup must come through
    // unchanged, not as a general sound error.
    EXPECT_EQ(PlaySoundW(MAKEINTRESOURCEW(131), nullptr, SND_RESOURCE), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);  // the test program carries none
    EXPECT_TRUE(files_in(dir_.path()).empty());
}

TEST_F(Sound, UnknownOutputIsRefused) {
    // An unknown name is an error and does not fall back to silence, as a missing card does under
    // "alsa".
    ScopedEnv sound("CE_SOUND", "speaker");
    SetLastError(0);
    EXPECT_EQ(play_memory(pcm8_clip(8000, 8)), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(Sound, TraceNamesTheSoundTheModuleAndTheFlags) {
    ScopedEnv sound("CE_SOUND", "silent");
    std::string trace = dir_.file("trace.jsonl");
    ce::testing::set_trace_file(trace);
    // The result is ignored because the module handle is made up; the trace line is what counts.
    // It shows the module in decimal, 0x1000 as 4096, and the flags as eight hex digits.
    PlaySoundW(MAKEINTRESOURCEW(4242), reinterpret_cast<HMODULE>(0x1000), SND_RESOURCE);
    ce::testing::set_trace_file("");
    std::string lines = ce::testing::read_file(trace);
    EXPECT_NE(lines.find("{\"call\": \"PlaySoundW\", \"resource\": 4242, \"module\": 4096, "
                         "\"flags\": \"0x00040004\""),
              std::string::npos)
        << lines;
}

}  // namespace

namespace {

// ALSA's default device as a configuration file makes it, looked for at each
// call: the null device takes the samples like a sound card; a missing card
// cannot be opened.
TEST_F(Sound, AlsaPlaysOnTheDefaultDeviceOrFallsSilent) {
    // The missing card comes before and after the working device, so neither a failure nor a
    // success may be remembered from one call to the next.
    struct Case {
        const char* configuration;
        const char* output;
    } cases[] = {
        {"pcm.!default { type hw card 99 }\n", "\"output\": \"silent\""},
        {"pcm.!default { type null }\n", "\"output\": \"alsa\""},
        {"pcm.!default { type hw card 99 }\n", "\"output\": \"silent\""},
    };
    Bytes clip = pcm8_clip(8000, 800);  // 100 ms
    for (const Case& c : cases) {
        ce::testing::TempDir folder;
        ce::testing::write_file(folder.file("asound.conf"), c.configuration);
        ScopedEnv configuration("ALSA_CONFIG_PATH", folder.file("asound.conf"));
        ScopedEnv sound("CE_SOUND", "alsa");
        ce::testing::set_trace_file(folder.file("trace.jsonl"));
        Clock::time_point start = Clock::now();
        // Falling back to silence counts as success for the caller; just the trace tells the two
        // outputs apart.
        EXPECT_EQ(play_memory(clip), TRUE) << c.configuration;
        // 800 samples at 8000 Hz last 100 ms, and the call must take that long on either output.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100)) << c.configuration;
        ce::testing::set_trace_file("");
        std::string trace = ce::testing::read_file(folder.file("trace.jsonl"));
        EXPECT_NE(trace.find(c.output), std::string::npos) << trace;
    }
}

}  // namespace
