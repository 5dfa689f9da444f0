/*
 * Decodes and encodes single code points, and converts whole strings on top of that. Both
 * next_code_point overloads read at pos, move it past what they used and return kNoCodePoint for
 * ill-formed input. They always advance, so a loop over pos ends even on broken text. The caller
 * must keep pos below the text's size.
 */
#include "ce/internal/u16.h"

#include <algorithm>

namespace ce {
namespace {

bool is_high(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

char32_t next_code_point(std::u16string_view text, size_t& pos) {
    char16_t c = text[pos++];
    // The low half is consumed only as part of a pair; a lone surrogate uses up one unit. D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (is_high(c) && pos < text.size() && is_low(text[pos]))
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[pos++] - 0xDC00);
    return is_high(c) || is_low(c) ? kNoCodePoint : c;
}

char32_t next_code_point(std::string_view text, size_t& pos) {
    auto b = static_cast<unsigned char>(text[pos]);
    // 4 marks a byte that cannot start a sequence: a continuation byte, or 0xF8 and above.
    size_t extra = b < 0x80             ? 0
                   : (b & 0xE0) == 0xC0 ? 1
                   : (b & 0xF0) == 0xE0 ? 2
                   : (b & 0xF8) == 0xF0 ? 3
                                        : 4;
    static constexpr unsigned char kLeadMask[] = {0x7F, 0x1F, 0x0F, 0x07, 0};
    char32_t cp = b & kLeadMask[extra];
    bool ok = extra < 4;
    for (size_t k = 1; ok && k <= extra; ++k) {
        // Past the end a 0 stands in, which fails the continuation test, so a cut sequence is
        // rejected without reading beyond the text.
        auto cb = pos + k < text.size() ? static_cast<unsigned char>(text[pos + k]) : 0;
        ok = (cb & 0xC0) == 0x80;
        cp = (cp << 6) | (cb & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF encode no character.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000, 0};
    // C0 AF, for example, decodes to 0x2F, below the 0x80 that a two-byte form must reach.
    if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    // A bad sequence skips just its first byte, so the next ones get their own chance: E2 82 41
    // gives two errors, then 'A'.
    pos += ok ? extra + 1 : 1;
    return ok ? cp : kNoCodePoint;
}

// The buffer needs room for four bytes, and cp must be a valid code point, as nothing is checked
// here. U+20AC becomes E2 82 AC.
size_t encode_utf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t encode_utf16(char32_t cp, char16_t* out) {
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    // What is left fits in 20 bits, ten for each surrogate.
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

std::string to_utf8(std::u16string_view text) {
    std::string out;
    // Enough for pure ASCII; other text makes the string grow.
    out.reserve(text.size());
    transcode<char>(text, [&](const char* units, size_t n) { out.append(units, n); });
    return out;
}

// No input byte gives more than one UTF-16 unit, so the result is written
// into room for them all; ASCII, most of any text, is found a word at a time.
std::u16string to_utf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    size_t written = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t ascii = ascii_prefix(text.substr(pos));
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + pos;
        std::copy(bytes, bytes + ascii, out.data() + written);
        pos += ascii;
        written += ascii;
        // The ASCII run may have reached the end, where next_code_point must not read.
        if (pos == text.size()) break;
        const char32_t cp = next_code_point(text, pos);
        // Two units are written only for a four-byte sequence, so written never overtakes pos.
        written += encode_utf16(cp == kNoCodePoint ? kReplacementCharacter : cp, &out[written]);
    }
    out.resize(written);
    return out;
}

bool has_unpaired_surrogate(std::u16string_view text) {
    for (size_t i = 0; i < text.size();)
        if (next_code_point(text, i) == kNoCodePoint) return true;
    return false;
}

}  // namespace ce
