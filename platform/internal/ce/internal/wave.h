// RIFF/WAVE clips: the checks a clip passes before it is played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ce {

// A PCM clip inside a RIFF/WAVE image. `samples` points into the image and
// holds whole frames only.
struct WaveClip {
    uint16_t channels = 0;
    uint32_t samples_per_second = 0;
    uint16_t bits_per_sample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    std::span<const uint8_t> samples;

    uint32_t frame_bytes() const { return channels * (bits_per_sample / 8u); }
    uint64_t frames() const { return samples.size() / frame_bytes(); }
    // How long the clip plays, rounded up to whole microseconds.
    uint64_t duration_us() const {
        return (frames() * 1'000'000 + samples_per_second - 1) / samples_per_second;
    }
};

// Reads the clip in `image`, a whole RIFF/WAVE file. Every chunk must lie
// within the image and within the RIFF size; the format must be PCM with 8
// or 16 bits, 1 to 8 channels, a sample rate from 1000 to 384000 and a block
// alignment that matches. Chunks other than "fmt " and "data" ("fact",
// "LIST" ...) are skipped. Anything else gives nullopt.
std::optional<WaveClip> parse_wave(std::span<const uint8_t> image);

// The length of the RIFF image that starts at `header` as its first 8 bytes
// state it, or 0 when they do not start a RIFF image.
size_t riff_image_size(const uint8_t* header);

}  // namespace ce
