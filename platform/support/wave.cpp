#include "ce/internal/wave.h"

#include <cstring>

namespace ce {
namespace {

uint16_t u16_at(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t u32_at(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

bool tag_at(std::span<const uint8_t> bytes, size_t at, const char (&tag)[5]) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

constexpr uint16_t kFormatPcm = 1;
constexpr size_t kRiffHeader = 12;  // "RIFF", size, "WAVE"
constexpr size_t kChunkHeader = 8;  // tag, size
constexpr size_t kPcmFormatSize = 16;

bool read_format(std::span<const uint8_t> body, WaveClip& clip) {
    if (body.size() < kPcmFormatSize) return false;
    // A format longer than the PCM one carries an extension size, which must
    // fit in the chunk.
    if (body.size() >= kPcmFormatSize + 2 && kPcmFormatSize + 2 + u16_at(body, 16) > body.size())
        return false;
    if (u16_at(body, 0) != kFormatPcm) return false;
    clip.channels = u16_at(body, 2);
    clip.samples_per_second = u32_at(body, 4);
    uint16_t block_align = u16_at(body, 12);
    clip.bits_per_sample = u16_at(body, 14);
    if (clip.channels < 1 || clip.channels > 8) return false;
    if (clip.bits_per_sample != 8 && clip.bits_per_sample != 16) return false;
    if (clip.samples_per_second < 1000 || clip.samples_per_second > 384000) return false;
    return block_align == clip.frame_bytes();
}

}  // namespace

size_t riff_image_size(const uint8_t* header) {
    std::span<const uint8_t> bytes(header, kChunkHeader);
    if (!tag_at(bytes, 0, "RIFF")) return 0;
    return kChunkHeader + size_t{u32_at(bytes, 4)};
}

std::optional<WaveClip> parse_wave(std::span<const uint8_t> image) {
    if (image.size() < kRiffHeader || !tag_at(image, 0, "RIFF") || !tag_at(image, 8, "WAVE"))
        return std::nullopt;
    // The chunks end where the RIFF size says; the image may be longer (a
    // resource padded to its alignment) but never shorter.
    uint64_t end = kChunkHeader + uint64_t{u32_at(image, 4)};
    if (end > image.size() || end < kRiffHeader) return std::nullopt;

    WaveClip clip;
    bool have_format = false;
    std::optional<std::span<const uint8_t>> data;
    uint64_t at = kRiffHeader;
    while (at + kChunkHeader <= end) {
        uint64_t size = u32_at(image, at + 4);
        uint64_t body = at + kChunkHeader;
        if (body + size > end) return std::nullopt;
        std::span<const uint8_t> chunk = image.subspan(body, size);
        if (tag_at(image, at, "fmt ") && !have_format) {
            if (!read_format(chunk, clip)) return std::nullopt;
            have_format = true;
        } else if (tag_at(image, at, "data") && !data) {
            data = chunk;
        }
        // Chunks start on even offsets; the last one's pad byte may be missing.
        at = body + size + (size & 1);
    }
    if (!have_format || !data) return std::nullopt;
    clip.samples = data->first(data->size() - data->size() % clip.frame_bytes());
    return clip;
}

}  // namespace ce
