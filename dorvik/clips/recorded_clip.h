// The two long clips, made to sound like the recordings they stand for: a
// near-silent lead-in, one burst of a tone pair, and a tail whose level
// settles 15 steps above silence.
#pragma once

#include <cstdint>
#include <vector>

namespace clips {

constexpr uint32_t kRecordedRate = 8000;

struct Recording {
    uint32_t samples;
    double burst_start_ms;
    double burst_end_ms;
    double low_hz;
    double high_hz;
    double high_over_low_db;  // how much stronger the high tone is
    double lowest;            // the burst's lowest sample
    double highest;           // its highest before the cut at 255
    uint32_t noise_seed;
};

// The samples; throws when they miss the lowest or highest value asked for.
std::vector<uint8_t> recorded_clip_samples(const Recording& recording);

}  // namespace clips
