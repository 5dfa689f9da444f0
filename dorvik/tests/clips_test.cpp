// The 14 tone clips that Dorvik.dll carries, read back through the resource
// look-up and checked against what each clip must sound like.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

#include "ce/errors.h"
#include "dorvik_library.h"

namespace {

using dorvik::testing::DorvikLibrary;
using Bytes = std::vector<uint8_t>;

// Reads four bytes as a little-endian number: 22 56 00 00 (hex) gives 0x5622, or 22050. The top
// byte is widened to unsigned first, since shifting a promoted int by 24 could reach the sign bit.
// Nothing here checks the range, so the tests assert a clip's size before they read its fields.
uint32_t u32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t u16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
std::string tag(const Bytes& b, size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

// The fields of a mono 8-bit PCM "fmt " body at `at`.
void expect_format(const Bytes& b, size_t at, uint32_t rate, int id) {
    EXPECT_EQ(u16(b, at), 1) << id << ": PCM";
    EXPECT_EQ(u16(b, at + 2), 1) << id << ": channels";
    EXPECT_EQ(u32(b, at + 4), rate) << id << ": samples per second";
    EXPECT_EQ(u32(b, at + 8), rate) << id << ": bytes per second";
    EXPECT_EQ(u16(b, at + 12), 1) << id << ": block alignment";
    EXPECT_EQ(u16(b, at + 14), 8) << id << ": bits per sample";
}

class Clips : public ::testing::Test {
  protected:
    DorvikLibrary dorvik_;
};

// Rebuilds each clip from its two frequencies: 551 samples of silence (about 25 ms), then 1653 of
// tone (about 75 ms). The sizes follow: 551 + 1653 = 2204 data bytes, 2248 with the 44-byte
// header, and 2240 in the RIFF field, which leaves out its own first 8 bytes.
TEST_F(Clips, ShortClipsFollowTheToneFormulaSampleForSample) {
    struct Case {
        int id;
        double low, high;
    } cases[] = {
        {131, 941, 1336}, {132, 697, 1209}, {133, 697, 1336}, {134, 697, 1477},
        {135, 770, 1209}, {136, 770, 1336}, {137, 770, 1477}, {140, 852, 1209},
        {141, 852, 1336}, {142, 852, 1477}, {144, 941, 1477}, {145, 941, 1209},
    };
    constexpr size_t kHeader = 44, kSilent = 551, kTone = 1653;
    for (const Case& c : cases) {
        Bytes b = dorvik_.clip(static_cast<WORD>(c.id));
        ASSERT_EQ(b.size(), 2248u) << c.id;
        EXPECT_EQ(tag(b, 0), "RIFF") << c.id;
        EXPECT_EQ(u32(b, 4), 2240u) << c.id;
        EXPECT_EQ(tag(b, 8), "WAVE") << c.id;
        EXPECT_EQ(tag(b, 12), "fmt ") << c.id;
        EXPECT_EQ(u32(b, 16), 16u) << c.id;
        expect_format(b, 20, 22050, c.id);
        EXPECT_EQ(tag(b, 36), "data") << c.id;
        EXPECT_EQ(u32(b, 40), 2204u) << c.id;

        int wrong = 0;
        for (size_t i = 0; i < kSilent + kTone; ++i) {
            int expected = 128;
            if (i >= kSilent) {
                double t = static_cast<double>(i - kSilent);
                // The envelope rises from 0 over the first 100 samples and falls over the last
                // 100: t = 50 gives 0.5, and the final t = 1652 gives 0.01.
                double e = std::min({1.0, t / 100, (static_cast<double>(kTone) - t) / 100});
                double tones = std::sin(2 * std::numbers::pi * c.low * t / 22050) +
                               std::sin(2 * std::numbers::pi * c.high * t / 22050);
                // Two sines at their peaks reach 128 + 64 * 2 = 256, one more than a byte holds,
                // hence the clamp.
                expected = std::clamp(static_cast<int>(std::floor(128 + e * 64 * tones)), 0, 255);
            }
            // The count goes up on a mismatch only and runs on past the five that are printed, so
            // the check after the loop reports the full number.
            if (b[kHeader + i] != expected && ++wrong <= 5)
                ADD_FAILURE() << "clip " << c.id << " sample " << i << ": " << int{b[kHeader + i]}
                              << ", formula " << expected;
        }
        EXPECT_EQ(wrong, 0) << "clip " << c.id;
    }
}

TEST_F(Clips, ClipsAreInGermanAndSkip138And139) {
    const HMODULE module = dorvik_.module();
    // The first and last ids of the two runs, 131 to 137 and 140 to 146.
    for (int id : {131, 137, 140, 146}) {
        EXPECT_NE(FindResourceExW(module, u"WAVE", MAKEINTRESOURCEW(id), 1031), nullptr) << id;
        // Cleared so that a code left by an earlier call cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(FindResourceExW(module, u"WAVE", MAKEINTRESOURCEW(id), 1033), nullptr) << id;
        EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND) << id;
    }
    // The ids on either side of the two runs. FindResourceW takes the name before the type, the
    // reverse of FindResourceExW.
    for (int id : {130, 138, 139, 147}) {
        SetLastError(0);
        EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(id), u"WAVE"), nullptr) << id;
        EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND) << id;
    }
}

// Amplitude of the sine at `hz` in `x` (mean removed, Hann window).
double tone_amplitude(const std::vector<double>& x, double hz, double rate) {
    // Correlates the samples with a phasor rotating at `hz`, a single Fourier term that need not
    // fall on a whole bin. `x` needs at least two samples, or the divisions by the length and the
    // weights are 0 / 0.
    std::complex<double> sum;
    double weights = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / (x.size() - 1));
        sum += w * x[n] * std::polar(1.0, -2 * std::numbers::pi * hz * n / rate);
        weights += w;
    }
    // A real sine of amplitude A splits evenly between +hz and -hz, so the sum comes to about A /
    // 2 times the weights; doubling gives A.
    return 2 * std::abs(sum) / weights;
}

// The frequency near `hz` (within 40 Hz, in 0.5 Hz steps) where `x` is strongest.
double strongest_near(const std::vector<double>& x, double hz, double rate) {
    // The strict comparison keeps the lowest frequency on a tie, and `hz` itself comes back if no
    // amplitude is above zero.
    double best = hz, best_amplitude = 0;
    for (double f = hz - 40; f <= hz + 40; f += 0.5)
        if (double a = tone_amplitude(x, f, rate); a > best_amplitude) best = f, best_amplitude = a;
    return best;
}

TEST_F(Clips, RecordedClipsHoldOneBurstOfTheirTonePair) {
    struct Case {
        int id;
        uint32_t samples;
        double burst_start_ms, burst_end_ms;
        double low, high;
        double high_over_low_db;
        int lowest, highest;
    } cases[] = {
        {143, 4320, 191, 392, 944, 1486, 2, 33, 254},
        {146, 4560, 272, 459, 944, 1216, 9, 11, 255},
    };
    constexpr double kRate = 8000;
    // RIFF header 12, "fmt " chunk 8 + 18, "fact" chunk 12 and "data" header 8 make 58 bytes.
    constexpr size_t kHeader = 58;
    auto at_ms = [&](double ms) { return static_cast<size_t>(ms * kRate / 1000); };
    for (const Case& c : cases) {
        Bytes b = dorvik_.clip(static_cast<WORD>(c.id));
        ASSERT_EQ(b.size(), kHeader + c.samples) << c.id;
        EXPECT_EQ(tag(b, 0), "RIFF") << c.id;
        EXPECT_EQ(u32(b, 4), b.size() - 8) << c.id;
        EXPECT_EQ(tag(b, 8), "WAVE") << c.id;
        EXPECT_EQ(tag(b, 12), "fmt ") << c.id;
        EXPECT_EQ(u32(b, 16), 18u) << c.id;
        expect_format(b, 20, 8000, c.id);
        EXPECT_EQ(u16(b, 36), 0) << c.id << ": extension size";
        EXPECT_EQ(tag(b, 38), "fact") << c.id;
        EXPECT_EQ(u32(b, 42), 4u) << c.id;
        EXPECT_EQ(u32(b, 46), c.samples) << c.id;
        EXPECT_EQ(tag(b, 50), "data") << c.id;
        EXPECT_EQ(u32(b, 54), c.samples) << c.id;

        const Bytes s(b.begin() + kHeader, b.end());
        auto [lowest, highest] = std::minmax_element(s.begin(), s.end());
        EXPECT_EQ(*lowest, c.lowest) << c.id;
        EXPECT_EQ(*highest, c.highest) << c.id;

        // The burst: where the swing within 2.5 ms windows exceeds 20 steps
        // RMS; the lead-in and tail only hold noise of a few steps.
        constexpr size_t kWindow = 20;
        // Start values that no clip can satisfy: if no window is loud enough, the burst starts at
        // the clip's end and ends at 0, and both checks fail.
        size_t first = s.size(), last = 0;
        for (size_t i = 0; i + kWindow <= s.size(); ++i) {
            // Each window is measured around its own mean, so the tail's steady offset does not
            // count as swing.
            double mean = std::accumulate(s.begin() + i, s.begin() + i + kWindow, 0.0) / kWindow;
            double power = 0;
            for (size_t k = i; k < i + kWindow; ++k) power += (s[k] - mean) * (s[k] - mean);
            if (std::sqrt(power / kWindow) > 20)
                first = std::min(first, i + kWindow / 2), last = i + kWindow / 2;
        }
        EXPECT_NEAR(first * 1000 / kRate, c.burst_start_ms, 5) << c.id << ": burst start, ms";
        EXPECT_NEAR(last * 1000 / kRate, c.burst_end_ms, 5) << c.id << ": burst end, ms";

        // Inside the burst: the two tones at their frequencies, in their
        // relation, and nothing else of weight.
        std::vector<double> burst(s.begin() + at_ms(c.burst_start_ms + 15),
                                  s.begin() + at_ms(c.burst_end_ms - 15));
        double mean = std::accumulate(burst.begin(), burst.end(), 0.0) / burst.size();
        double power = 0;
        for (double& x : burst) x -= mean, power += x * x / burst.size();
        EXPECT_NEAR(strongest_near(burst, c.low, kRate), c.low, 1.5) << c.id;
        EXPECT_NEAR(strongest_near(burst, c.high, kRate), c.high, 1.5) << c.id;
        double low = tone_amplitude(burst, c.low, kRate),
               high = tone_amplitude(burst, c.high, kRate);
        // 2 dB is an amplitude ratio of about 1.26, 9 dB one of about 2.8.
        EXPECT_NEAR(20 * std::log10(high / low), c.high_over_low_db, 1) << c.id;
        // A sine of amplitude A has a mean square of A * A / 2, so the left side is the power the
        // two tones explain; it must exceed 90 % of the burst's.
        EXPECT_GT((low * low + high * high) / 2, 0.9 * power) << c.id << ": share of the two tones";

        // Near-silent lead-in around 128; a tail settled about 15 steps above.
        const size_t lead_end = at_ms(c.burst_start_ms - 5);
        for (size_t i = 0; i < lead_end; ++i) EXPECT_NEAR(s[i], 128, 4) << c.id << " sample " << i;
        // The last 400 samples: for clip 143 from 490 ms on, well after its burst ends at 392 ms.
        const size_t tail = s.size() - at_ms(50);
        double tail_mean = std::accumulate(s.begin() + tail, s.end(), 0.0) / (s.size() - tail);
        EXPECT_NEAR(tail_mean, 128 + 15, 2) << c.id;
        for (size_t i = tail; i < s.size(); ++i)
            EXPECT_NEAR(s[i], tail_mean, 5) << c.id << " sample " << i;
    }
}

}  // namespace
