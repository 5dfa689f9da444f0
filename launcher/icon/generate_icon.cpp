// Draws the launcher's icon, a quill, and writes it in the platform's icon
// resource formats: one icon group directory and one image per size.
//
//   generate_icon GROUP_FILE ID32 FILE32 ID16 FILE16
//
// Each image is a DIB: a BITMAPINFOHEADER whose height counts the colour
// bits and the mask (twice the icon's height), a 256-colour palette, the
// colour bits (8 bits per pixel) and the transparency mask (1 bit per pixel,
// 1 = transparent), both bottom row first with rows padded to 4 bytes. The
// group directory names the images by their RT_ICON identifiers.
//
// The picture is computed from shapes in a unit square, so both sizes are
// drawn rather than scaled, and the same build always writes the same bytes.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSubsamples = 4;  // per axis, for each pixel

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb scale(Rgb c, double f) {
    return {c.r * f, c.g * f, c.b * f};
}

// The quill: a feather whose shaft runs from the nib at the lower left to the
// tip at the upper right (y grows downwards), bowed slightly.
std::optional<Rgb> quill_at(double x, double y) {
    constexpr double kNibX = 0.13, kNibY = 0.89, kTipX = 0.88, kTipY = 0.09;
    const double length = std::hypot(kTipX - kNibX, kTipY - kNibY);
    const double ux = (kTipX - kNibX) / length, uy = (kTipY - kNibY) / length;
    const double px = x - kNibX, py = y - kNibY;
    const double s = (px * ux + py * uy) / length;  // 0 at the nib, 1 at the tip
    const double across = px * uy - py * ux;        // signed distance from the straight line
    if (s < 0 || s > 1) return std::nullopt;
    const double d = across - 0.07 * std::sin(kPi * s);  // from the bowed shaft

    // The nib: a tapered steel point with its slit.
    if (s < 0.14) {
        double half = 0.006 + 0.05 * s / 0.14;
        if (std::abs(d) > half) return std::nullopt;
        if (std::abs(d) < 0.008 && s > 0.03 && s < 0.1) return Rgb{20, 20, 30};
        return mix(Rgb{70, 70, 85}, Rgb{190, 190, 205}, std::abs(d) / half);
    }
    // The bare shaft between the nib and the vane.
    const double shaft = 0.024;
    if (s < 0.3) {
        if (std::abs(d) > shaft) return std::nullopt;
        return Rgb{235, 225, 190};
    }
    // The vane: wider on the outer side, with notches where barbs part.
    const double rise = std::pow(std::sin(kPi * (s - 0.3) / 0.7), 0.75);
    double half = (d > 0 ? 0.2 : 0.13) * rise;
    if (std::fmod(s * 6.0 + (d > 0 ? 0.0 : 0.5), 1.0) < 0.1) half *= 0.55;
    if (std::abs(d) > half) return std::nullopt;
    if (std::abs(d) < shaft * 0.7) return Rgb{235, 225, 190};
    const double edge = std::abs(d) / half;
    if (edge > 0.82) return Rgb{18, 40, 96};
    Rgb vane = mix(Rgb{28, 78, 170}, Rgb{120, 205, 245}, edge);
    // Barbs: fine diagonal stripes across the vane.
    if (std::fmod(s * 22.0 + std::abs(d) * 9.0, 1.0) < 0.3) vane = scale(vane, 0.82);
    return vane;
}

// 216 colours of a 6 x 6 x 6 cube, then 40 greys; index 0 is black, the
// colour under every transparent pixel.
std::array<std::array<uint8_t, 3>, 256> make_palette() {
    std::array<std::array<uint8_t, 3>, 256> palette{};
    for (int i = 0; i < 216; ++i)
        palette[i] = {static_cast<uint8_t>(i / 36 * 51), static_cast<uint8_t>(i / 6 % 6 * 51),
                      static_cast<uint8_t>(i % 6 * 51)};
    for (int i = 216; i < 256; ++i) {
        auto level = static_cast<uint8_t>((i - 215) * 255 / 41);
        palette[i] = {level, level, level};
    }
    return palette;
}

uint8_t nearest(const std::array<std::array<uint8_t, 3>, 256>& palette, Rgb c) {
    int best = 0;
    double best_distance = 1e9;
    for (int i = 0; i < 256; ++i) {
        double dr = palette[i][0] - c.r, dg = palette[i][1] - c.g, db = palette[i][2] - c.b;
        double distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance) best = i, best_distance = distance;
    }
    return static_cast<uint8_t>(best);
}

class Writer {
  public:
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint32_t v) { u16(v), u16(v >> 16); }
    std::vector<uint8_t> bytes;
};

size_t row_bytes(int bits) {
    return static_cast<size_t>((bits + 31) / 32 * 4);
}

// One RT_ICON image of `size` x `size` pixels.
std::vector<uint8_t> draw_icon(int size) {
    const auto palette = make_palette();
    std::vector<uint8_t> colour(static_cast<size_t>(size * size), 0);
    std::vector<bool> transparent(static_cast<size_t>(size * size), true);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgb sum{0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < kSubsamples; ++sy)
                for (int sx = 0; sx < kSubsamples; ++sx)
                    if (auto c = quill_at((x + (sx + 0.5) / kSubsamples) / size,
                                          (y + (sy + 0.5) / kSubsamples) / size)) {
                        sum = {sum.r + c->r, sum.g + c->g, sum.b + c->b};
                        ++covered;
                    }
            // A pixel is drawn when the quill covers at least half of it.
            if (covered * 2 < kSubsamples * kSubsamples) continue;
            size_t at = static_cast<size_t>(y * size + x);
            transparent[at] = false;
            colour[at] = nearest(palette, scale(sum, 1.0 / covered));
        }
    }

    const size_t xor_row = row_bytes(size * 8), and_row = row_bytes(size);
    Writer w;
    w.u32(40);                                                 // header size
    w.u32(static_cast<uint32_t>(size));                        // width
    w.u32(static_cast<uint32_t>(size * 2));                    // colour bits and mask
    w.u16(1);                                                  // planes
    w.u16(8);                                                  // bits per pixel
    w.u32(0);                                                  // uncompressed
    w.u32(static_cast<uint32_t>((xor_row + and_row) * size));  // image bytes
    w.u32(0), w.u32(0);                                        // pixels per metre
    w.u32(256), w.u32(0);                                      // colours used, important
    for (const auto& p : palette) w.u8(p[2]), w.u8(p[1]), w.u8(p[0]), w.u8(0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) w.u8(colour[static_cast<size_t>(y * size + x)]);
        for (size_t pad = static_cast<size_t>(size); pad < xor_row; ++pad) w.u8(0);
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(and_row, 0);
        for (int x = 0; x < size; ++x)
            if (transparent[static_cast<size_t>(y * size + x)])
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        for (uint8_t b : row) w.u8(b);
    }
    return w.bytes;
}

struct Image {
    int size;
    uint16_t id;
    std::string path;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> group_directory(const std::vector<Image>& images) {
    Writer w;
    w.u16(0), w.u16(1), w.u16(static_cast<uint32_t>(images.size()));  // reserved, icon, count
    for (const Image& image : images) {
        w.u8(static_cast<uint32_t>(image.size)), w.u8(static_cast<uint32_t>(image.size));
        w.u8(0), w.u8(0);    // 0 colours: 256; reserved
        w.u16(1), w.u16(8);  // planes, bits per pixel
        w.u32(static_cast<uint32_t>(image.bytes.size()));
        w.u16(image.id);
    }
    return w.bytes;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

std::optional<uint16_t> parse_id(const char* text) {
    unsigned value = 0;
    std::string_view s(text);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size() || value == 0 || value > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: generate_icon GROUP_FILE ID32 FILE32 ID16 FILE16\n");
        return 1;
    }
    auto id32 = parse_id(argv[2]);
    auto id16 = parse_id(argv[4]);
    if (!id32 || !id16 || *id32 == *id16) {
        std::fprintf(stderr,
                     "generate_icon: the icon identifiers must be two numbers 1 to 65535\n");
        return 1;
    }
    std::vector<Image> images{{32, *id32, argv[3], draw_icon(32)},
                              {16, *id16, argv[5], draw_icon(16)}};
    bool ok = write(argv[1], group_directory(images));
    for (const Image& image : images) ok = write(image.path, image.bytes) && ok;
    if (!ok) {
        std::fprintf(stderr, "generate_icon: cannot write the icon files\n");
        return 1;
    }
    return 0;
}
