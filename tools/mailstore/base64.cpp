#include "base64.h"

#include <array>
#include <cassert>
#include <cstdint>

namespace mailstore {
namespace {

constexpr int8_t kOther = -1;
constexpr int8_t kLineBreak = -2;

// Each byte's value as a base64 character: 0 to 63, kLineBreak or kOther.
constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(kOther);
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    values['\n'] = kLineBreak;
    values['\r'] = kLineBreak;
    return values;
}();

// Writes the three bytes of a group of four characters' 24 bits.
char* put_group(char* out, uint32_t bits) {
    out[0] = static_cast<char>(bits >> 16);
    out[1] = static_cast<char>(bits >> 8);
    out[2] = static_cast<char>(bits);
    return out + 3;
}

}  // namespace

std::optional<std::string> decode_plain_base64(std::string_view text) {
    // The characters before the padding, which ends the text but for line
    // breaks (which may also come between its "=").
    size_t end = text.size();
    size_t padding = 0;
    while (end > 0) {
        const char c = text[end - 1];
        if (c == '=' && padding == 2) break;
        if (c != '=' && kValues[static_cast<unsigned char>(c)] != kLineBreak) break;
        padding += c == '=';
        --end;
    }

    std::string bytes(end / 4 * 3 + 3, '\0');
    char* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    uint32_t bits = 0;
    size_t held = 0;  // characters of the group under way, in `bits`
    for (size_t i = 0; i < end;) {
        // Invariant: `held` characters are in `bits`, and below four.
        assert(held < 4);
        // The run of whole groups that starts here, if any: a line's worth.
        if (held == 0) {
            for (; end - i >= 4; i += 4) {
                const int a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]],
                          d = kValues[in[i + 3]];
                if ((a | b | c | d) < 0) break;
                out = put_group(out, static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d));
            }
            if (i == end) break;
        }
        const int value = kValues[in[i++]];
        if (value == kLineBreak) continue;
        if (value < 0) return std::nullopt;
        bits = bits << 6 | static_cast<uint32_t>(value);
        if (++held == 4) {
            out = put_group(out, bits);
            held = 0;
        }
    }
    if (padding == 0 ? held != 0 : held + padding != 4) return std::nullopt;
    if (padding > 0) {
        // The padding counts as zero bits, and each "=" takes a byte off.
        put_group(out, bits << (6 * padding));
        out += 3 - padding;
    }
    bytes.resize(static_cast<size_t>(out - bytes.data()));
    return bytes;
}

}  // namespace mailstore
