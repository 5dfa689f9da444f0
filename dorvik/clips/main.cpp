// Writes Dorvik's 14 tone clips, as <folder>/<id>.wav, for embedding into the
// library. Usage: dorvik_clips <folder>
#include <cstdio>
#include <exception>
#include <string>

#include "recorded_clip.h"
#include "short_clip.h"
#include "wave_file.h"

namespace {

struct ShortClip {
    int id;
    double low_hz;
    double high_hz;
};

// The DTMF pairs: a row tone (697-941 Hz) and a column tone (1209-1477 Hz).
constexpr ShortClip kShortClips[] = {
    {131, 941, 1336},  // 0
    {132, 697, 1209},  // 1
    {133, 697, 1336},  // 2
    {134, 697, 1477},  // 3
    {135, 770, 1209},  // 4
    {136, 770, 1336},  // 5
    {137, 770, 1477},  // 6
    {140, 852, 1209},  // 7
    {141, 852, 1336},  // 8
    {142, 852, 1477},  // 9
    {144, 941, 1477},  // #
    {145, 941, 1209},  // *
};

struct RecordedClip {
    int id;
    clips::Recording recording;
};

// The recorded hash and star keys, their tones a little off the standard.
constexpr RecordedClip kRecordedClips[] = {
    {143, {4320, 191, 392, 944, 1486, 2.0, 33, 254, 0x2545F491}},
    {146, {4560, 272, 459, 944, 1216, 9.0, 11, 262, 0x9E3779B9}},
};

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
                folder + "/" + std::to_string(clip.id) + ".wav",
                clips::wave_file(clips::Layout::plain, clips::kShortRate,
                                 clips::short_clip_samples(clip.low_hz, clip.high_hz)));
        for (const RecordedClip& clip : kRecordedClips)
            clips::write_file(folder + "/" + std::to_string(clip.id) + ".wav",
                              clips::wave_file(clips::Layout::recorded, clips::kRecordedRate,
                                               clips::recorded_clip_samples(clip.recording)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dorvik_clips: %s\n", error.what());
        return 1;
    }
    return 0;
}
