#include "short_clip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace clips {

// Computed in double throughout, without contraction into fused operations
// (see CMakeLists.txt), so that every build gives the same bytes.
std::vector<uint8_t> short_clip_samples(double low_hz, double high_hz) {
    std::vector<uint8_t> samples(kShortSilence, 128);
    for (int t = 0; t < kShortTone; ++t) {
        double envelope =
            std::min({1.0, t / double(kShortRamp), (kShortTone - t) / double(kShortRamp)});
        double low = std::sin(2.0 * std::numbers::pi * low_hz * t / kShortRate);
        double high = std::sin(2.0 * std::numbers::pi * high_hz * t / kShortRate);
        double value = std::floor(128.0 + envelope * 64.0 * (low + high));
        samples.push_back(static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)));
    }
    return samples;
}

}  // namespace clips
