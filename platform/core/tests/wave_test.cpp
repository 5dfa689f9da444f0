/*
 * Feeds built and damaged WAVE images to the parser and checks the clip it returns or its refusal.
 * A clip's samples point into the image instead of being a copy, so the image must outlive the
 * clip. The tests therefore keep each image in a named variable or table row while they look at
 * the samples.
 */
#include "ce/internal/wave.h"

#include <gtest/gtest.h>

#include "wave_images.h"

namespace {

using ce::testing::WaveImage;
using Bytes = std::vector<uint8_t>;

// Takes a reference so that the samples point into the caller's bytes; a by-value parameter would
// leave them dangling on return.
std::optional<ce::WaveClip> parse(const Bytes& image) {
    return ce::parse_wave(image);
}

TEST(Wave, ReadsTheLayoutsOfPcmClips) {
    const Bytes four{1, 2, 3, 4};
    // Two channels of 16 bits make frames of 4 bytes, so 7 bytes of data yield 4. The 3-byte LIST
    // chunk is followed by a pad byte that the parser must step over to find data. A missing pad
    // byte is accepted at the very end, where the RIFF size stops right after the data.
    struct Case {
        const char* why;
        Bytes image;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        size_t sample_bytes;
    } cases[] = {
        {"plain fmt of 16 bytes", WaveImage().format(1, 1, 22050, 8).chunk("data", four).bytes(), 1,
         22050, 8, 4},
        {"fmt of 18 bytes and a fact chunk",
         WaveImage()
             .format(1, 1, 8000, 8, true)
             .chunk("fact", {4, 0, 0, 0})
             .chunk("data", four)
             .bytes(),
         1, 8000, 8, 4},
        {"16-bit stereo", WaveImage().format(1, 2, 44100, 16).chunk("data", Bytes(8)).bytes(), 2,
         44100, 16, 8},
        {"a partial frame is left out",
         WaveImage().format(1, 2, 44100, 16).chunk("data", Bytes(7)).bytes(), 2, 44100, 16, 4},
        {"an odd chunk before data is padded",
         WaveImage().format(1, 1, 8000, 8).chunk("LIST", {1, 2, 3}).chunk("data", four).bytes(), 1,
         8000, 8, 4},
        {"data before fmt", WaveImage().chunk("data", four).format(1, 1, 8000, 8).bytes(), 1, 8000,
         8, 4},
        {"the last chunk's pad byte missing",
         WaveImage().format(1, 1, 8000, 8).chunk("data", {1, 2, 3}, false).bytes(), 1, 8000, 8, 3},
        {"empty data", WaveImage().format(1, 1, 8000, 8).chunk("data", {}).bytes(), 1, 8000, 8, 0},
    };
    for (const Case& c : cases) {
        std::optional<ce::WaveClip> clip = parse(c.image);
        ASSERT_TRUE(clip) << c.why;
        EXPECT_EQ(clip->channels, c.channels) << c.why;
        EXPECT_EQ(clip->samples_per_second, c.rate) << c.why;
        EXPECT_EQ(clip->bits_per_sample, c.bits) << c.why;
        EXPECT_EQ(clip->samples.size(), c.sample_bytes) << c.why;
    }
}

TEST(Wave, SamplesAreTheDataChunksBytes) {
    Bytes data{9, 8, 7, 6, 5};
    Bytes image =
        WaveImage().format(1, 1, 8000, 8).chunk("fact", {5, 0, 0, 0}).chunk("data", data).bytes();
    std::optional<ce::WaveClip> clip = parse(image);
    ASSERT_TRUE(clip);
    EXPECT_EQ(Bytes(clip->samples.begin(), clip->samples.end()), data);
    // Five data bytes are followed by one pad byte, so the samples start 6 bytes before the
    // image's end.
    EXPECT_EQ(clip->samples.data(), image.data() + image.size() - data.size() - 1);
}

TEST(Wave, RefusesMalformedClips) {
    const Bytes data(4, 128);
    // The offsets used below rest on this layout: the RIFF header takes bytes 0 to 11, the fmt
    // chunk 12 to 35 with its block alignment at 32, and the data chunk starts at 36 with its size
    // at 40 to 43.
    Bytes valid = WaveImage().format(1, 1, 8000, 8).chunk("data", data).bytes();
    // Takes the image by value, so valid itself stays intact for the other rows.
    auto with = [](Bytes image, size_t at, uint8_t value) {
        image[at] = value;
        return image;
    };
    Bytes format18 = WaveImage::format_body(1, 1, 8000, 8, true);
    // Byte 16 is the low byte of the extension size, and no extension bytes follow it.
    format18[16] = 4;  // an extension longer than the chunk
    // The true RIFF size is 40: a change of +1 points past the image, -40 gives 0, less than the 4
    // bytes of "WAVE", and -2 cuts into the data chunk. A data size of 0xFFFFFFFF would wrap if
    // added to an offset in 32 bits. The rows for 24 bits and nine channels hold whole frames, so
    // a partial frame is not what gets them refused.
    struct Case {
        const char* why;
        Bytes image;
    } cases[] = {
        {"empty", {}},
        {"shorter than the RIFF header", Bytes(valid.begin(), valid.begin() + 11)},
        {"not RIFF", with(valid, 0, 'X')},
        {"not WAVE", with(valid, 8, 'X')},
        {"RIFF size beyond the image",
         WaveImage().format(1, 1, 8000, 8).chunk("data", data).bytes(1)},
        {"RIFF size below its own header",
         WaveImage().format(1, 1, 8000, 8).chunk("data", data).bytes(-40)},
        {"data chunk beyond the RIFF size",
         WaveImage().format(1, 1, 8000, 8).chunk("data", data).bytes(-2)},
        {"data size 0xFFFFFFFF",
         with(with(with(with(valid, 40, 0xFF), 41, 0xFF), 42, 0xFF), 43, 0xFF)},
        {"no fmt", WaveImage().chunk("data", data).bytes()},
        {"no data", WaveImage().format(1, 1, 8000, 8).bytes()},
        {"fmt of 14 bytes", WaveImage().chunk("fmt ", Bytes(14)).chunk("data", data).bytes()},
        {"extension beyond fmt", WaveImage().chunk("fmt ", format18).chunk("data", data).bytes()},
        {"IEEE float", WaveImage().format(3, 1, 8000, 32).chunk("data", data).bytes()},
        {"extensible format", WaveImage().format(0xFFFE, 1, 8000, 16).chunk("data", data).bytes()},
        {"24 bits", WaveImage().format(1, 1, 8000, 24).chunk("data", Bytes(6)).bytes()},
        {"no channels", WaveImage().format(1, 0, 8000, 8).chunk("data", data).bytes()},
        {"nine channels", WaveImage().format(1, 9, 8000, 8).chunk("data", Bytes(9)).bytes()},
        {"rate 0", WaveImage().format(1, 1, 0, 8).chunk("data", data).bytes()},
        {"rate above 384000", WaveImage().format(1, 1, 400000, 8).chunk("data", data).bytes()},
        {"block alignment off", with(valid, 32, 2)},
    };
    for (const Case& c : cases) EXPECT_FALSE(parse(c.image)) << c.why;
}

// Every cut and every changed byte of a clip either parses to samples that
// lie inside the image or is refused; under the sanitizers no read strays.
TEST(Wave, DamagedClipsNeverReadOutsideTheImage) {
    // The image has 64 bytes: 12 of header, 26 for fmt, 12 for fact and 14 for data.
    Bytes valid = WaveImage()
                      .format(1, 1, 8000, 8, true)
                      .chunk("fact", {6, 0, 0, 0})
                      .chunk("data", Bytes(6, 100))
                      .bytes();
    auto check = [](const Bytes& image, const std::string& what) {
        std::optional<ce::WaveClip> clip = ce::parse_wave(image);
        // Refusal is a good outcome for damaged input; only an accepted clip has bounds to check.
        if (!clip) return;
        EXPECT_GE(clip->samples.data(), image.data()) << what;
        EXPECT_LE(clip->samples.data() + clip->samples.size(), image.data() + image.size()) << what;
    };
    // Each cut gets a vector of its own, so that a read past the cut leaves that vector's elements
    // instead of landing in the rest of the clip.
    for (size_t length = 0; length < valid.size(); ++length)
        check(Bytes(valid.begin(), valid.begin() + static_cast<ptrdiff_t>(length)),
              "cut at " + std::to_string(length));
    for (size_t at = 0; at < valid.size(); ++at)
        for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            // A fresh copy each time, so at most one byte differs from the valid image.
            Bytes damaged = valid;
            damaged[at] = value;
            check(damaged, "byte " + std::to_string(at) + " = " + std::to_string(value));
        }
}

TEST(Wave, DurationCountsWholeFramesRoundedUp) {
    // Duration is frames times 1'000'000 over the rate: 2204 frames at 22050 give 99954.6, rounded
    // up to 99955. The stereo row has 4-byte frames, so 4 * 44100 bytes are 44100 frames, one
    // second.
    struct Case {
        uint16_t channels, bits;
        uint32_t rate;
        size_t bytes;
        uint64_t micros;
    } cases[] = {
        {1, 8, 22050, 2204, 99955},  // 99954.6 us
        {1, 8, 8000, 4320, 540000},
        {2, 16, 44100, 4 * 44100, 1000000},
        {1, 8, 8000, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes image =
            WaveImage().format(1, c.channels, c.rate, c.bits).chunk("data", Bytes(c.bytes)).bytes();
        std::optional<ce::WaveClip> clip = parse(image);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->duration_us(), c.micros) << c.bytes << " bytes at " << c.rate;
    }
}

}  // namespace
