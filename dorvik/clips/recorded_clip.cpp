#include "recorded_clip.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace clips {
namespace {

constexpr double kLeadInLevel = 128.0;
constexpr double kTailLevel = 143.0;
constexpr double kTailOvershoot = 5.0;  // the tail starts this far above its level
constexpr double kTailSettleMs = 40.0;  // time constant of the settling
constexpr double kAttackMs = 4.0;
constexpr double kReleaseMs = 6.0;
constexpr double kHighPhase = 0.3;  // the two tones do not start in step

// A fixed sequence of small integer steps (-2 to 2), the same on every build.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double next() {
        return static_cast<double>(step() % 3) + static_cast<double>(step() % 3) - 2.0;
    }

  private:
    uint32_t step() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t state_;
};

double samples_in(double ms) {
    return std::round(ms * kRecordedRate / 1000.0);
}

// Raised-cosine attack and release; 0 outside [start, end).
double envelope(double t, double start, double end) {
    if (t < start || t >= end) return 0.0;
    double rise = std::min(1.0, (t - start) / samples_in(kAttackMs));
    double fall = std::min(1.0, (end - 1 - t) / samples_in(kReleaseMs));
    return (0.5 - 0.5 * std::cos(std::numbers::pi * rise)) *
           (0.5 - 0.5 * std::cos(std::numbers::pi * fall));
}

}  // namespace

// Computed in double throughout, without contraction into fused operations
// (see CMakeLists.txt), so that every build gives the same bytes.
std::vector<uint8_t> recorded_clip_samples(const Recording& r) {
    const double start = samples_in(r.burst_start_ms);
    const double end = samples_in(r.burst_end_ms);
    const double high_gain = std::pow(10.0, r.high_over_low_db / 20.0);
    auto pair = [&](double t) {
        double since = t - start;
        return std::sin(2.0 * std::numbers::pi * r.low_hz * since / kRecordedRate) +
               high_gain * std::sin(2.0 * std::numbers::pi * r.high_hz * since / kRecordedRate +
                                    kHighPhase);
    };

    // Level and gain of the burst, chosen so that its extremes are exactly
    // the lowest and highest values asked for. Inside the attack and release
    // a sample lies between the background and the burst, never outside.
    double pair_min = 0.0, pair_max = 0.0;
    for (double t = start; t < end; ++t) {
        pair_min = std::min(pair_min, pair(t));
        pair_max = std::max(pair_max, pair(t));
    }
    const double gain = (r.highest - r.lowest) / (pair_max - pair_min);
    const double level = r.lowest - gain * pair_min;

    Noise noise(r.noise_seed);
    std::vector<uint8_t> samples;
    samples.reserve(r.samples);
    for (double t = 0; t < r.samples; ++t) {
        double background = t < (start + end) / 2
                                ? kLeadInLevel
                                : kTailLevel + kTailOvershoot * std::exp(-std::max(0.0, t - end) /
                                                                         samples_in(kTailSettleMs));
        background += noise.next();
        double e = envelope(t, start, end);
        double value = (1.0 - e) * background + e * (level + gain * pair(t));
        samples.push_back(static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0)));
    }

    auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    if (*low != r.lowest || *high != std::min(255.0, r.highest))
        throw std::runtime_error("the burst misses its lowest or highest sample");
    return samples;
}

}  // namespace clips
