// Writes Dorvik's 14 tone clips, as <folder>/<id>.wav, for embedding into the
// library. Usage: dorvik_clips <folder>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string>

#include "key_clips.h"
#include "recorded_clip.h"
#include "short_clip.h"
#include "wave_file.h"

namespace {

struct ShortClip {
    uint32_t key;
    double low_hz;
    double high_hz;
};

// The DTMF pairs: a row tone (697-941 Hz) and a column tone (1209-1477 Hz).
// Keys 0-9 are the digits, 11 the hash key and 12 the star key.
constexpr ShortClip kShortClips[] = {
    {0, 941, 1336}, {1, 697, 1209}, {2, 697, 1336},  {3, 697, 1477},
    {4, 770, 1209}, {5, 770, 1336}, {6, 770, 1477},  {7, 852, 1209},
    {8, 852, 1336}, {9, 852, 1477}, {11, 941, 1477}, {12, 941, 1209},
};

struct RecordedClip {
    uint32_t key;
    clips::Recording recording;
};

// The recorded hash and star keys, their tones a little off the standard.
constexpr RecordedClip kRecordedClips[] = {
    {10, {4320, 191, 392, 944, 1486, 2.0, 33, 254, 0x2545F491}},
    {13, {4560, 272, 459, 944, 1216, 9.0, 11, 262, 0x9E3779B9}},
};

static_assert(std::size(kShortClips) + std::size(kRecordedClips) == dorvik::kKeyCount,
              "every key has its clip");

// The file of a key's clip, named by its resource id.
std::string clip_file(const std::string& folder, uint32_t key) {
    return folder + "/" + std::to_string(dorvik::kKeyClips[key]) + ".wav";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    try {
        for (const ShortClip& clip : kShortClips)
            clips::write_file(
                clip_file(folder, clip.key),
                clips::wave_file(clips::Layout::plain, clips::kShortRate,
                                 clips::short_clip_samples(clip.low_hz, clip.high_hz)));
        for (const RecordedClip& clip : kRecordedClips)
            clips::write_file(clip_file(folder, clip.key),
                              clips::wave_file(clips::Layout::recorded, clips::kRecordedRate,
                                               clips::recorded_clip_samples(clip.recording)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dorvik_clips: %s\n", error.what());
        return 1;
    }
    return 0;
}
