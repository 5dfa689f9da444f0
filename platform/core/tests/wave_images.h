// RIFF/WAVE images built chunk by chunk, for the sound tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ce::testing {

// Chunks are collected in call order and wrapped in a header by bytes(), which leaves the builder
// unchanged. Nothing is validated, so malformed images can be built as easily as good ones.
class WaveImage {
  public:
    // The tag must have four characters, since it is written as given. The size field counts the
    // body without its pad byte: {1, 2, 3} is stored with size 3 but takes 4 bytes.
    WaveImage& chunk(const std::string& tag, const std::vector<uint8_t>& body, bool pad = true) {
        chunks_.insert(chunks_.end(), tag.begin(), tag.end());
        put32(chunks_, static_cast<uint32_t>(body.size()));
        chunks_.insert(chunks_.end(), body.begin(), body.end());
        if (pad && body.size() % 2) chunks_.push_back(0);
        return *this;
    }
    // A "fmt " chunk of 16 bytes, or 18 with an extension size of 0.
    WaveImage& format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                      bool extended = false) {
        return chunk("fmt ", format_body(tag, channels, rate, bits, extended));
    }
    // The RIFF header over the chunks so far; `size_change` makes its size lie.
    std::vector<uint8_t> bytes(int64_t size_change = 0) const {
        std::vector<uint8_t> image{'R', 'I', 'F', 'F'};
        // The size counts "WAVE" and the chunks, but not the 8 bytes before them: a 16-byte fmt
        // and 4 data bytes give 4 + 24 + 12 = 40 in an image of 48.
        put32(image, static_cast<uint32_t>(4 + static_cast<int64_t>(chunks_.size()) + size_change));
        image.insert(image.end(), {'W', 'A', 'V', 'E'});
        image.insert(image.end(), chunks_.begin(), chunks_.end());
        return image;
    }

    static std::vector<uint8_t> format_body(uint16_t tag, uint16_t channels, uint32_t rate,
                                            uint16_t bits, bool extended = false) {
        std::vector<uint8_t> body;
        // Bytes per frame: 2 channels of 16 bits give 4.
        uint16_t align = static_cast<uint16_t>(channels * bits / 8);
        put16(body, tag);
        put16(body, channels);
        put32(body, rate);
        put32(body, rate * align);
        put16(body, align);
        put16(body, bits);
        if (extended) put16(body, 0);
        return body;
    }
    static void put16(std::vector<uint8_t>& out, uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    // Low byte first, as RIFF requires: 0x01020304 becomes 04 03 02 01.
    static void put32(std::vector<uint8_t>& out, uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
    }

  private:
    std::vector<uint8_t> chunks_;
};

// A mono 8-bit clip of `samples` samples at `rate`.
inline std::vector<uint8_t> pcm8_clip(uint32_t rate, size_t samples) {
    std::vector<uint8_t> data(samples);
    // 8-bit PCM is unsigned with silence at 128; this ramp runs from 128 to 146 and repeats after
    // 7 samples.
    for (size_t i = 0; i < samples; ++i) data[i] = static_cast<uint8_t>(128 + (i % 7) * 3);
    return WaveImage().format(1, 1, rate, 8).chunk("data", data).bytes();
}

}  // namespace ce::testing
