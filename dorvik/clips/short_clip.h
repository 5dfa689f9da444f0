// The short tone clips: 25 ms of silence, then 75 ms of two equal sines.
#pragma once

#include <cstdint>
#include <vector>

namespace clips {

constexpr uint32_t kShortRate = 22050;
constexpr int kShortSilence = 551;  // 25 ms
constexpr int kShortTone = 1653;    // 75 ms
constexpr int kShortRamp = 100;     // samples of the linear rise and fall

// The samples of the tone pair `low_hz` + `high_hz`: after the silence,
// sample t is floor(128 + e(t) * 64 * (sin(2 pi low t / rate) + sin(2 pi high
// t / rate))), cut to 0-255, where e(t) = min(1, t / 100, (1653 - t) / 100).
std::vector<uint8_t> short_clip_samples(double low_hz, double high_hz);

}  // namespace clips
