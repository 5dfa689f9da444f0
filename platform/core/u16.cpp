/*
 * Converts text between UTF-16 and UTF-8 without ever failing: what cannot be decoded becomes
 * U+FFFD and the conversion goes on. to_utf8 joins surrogate pairs into code points and has
 * append_utf8 encode them; to_utf16 decodes and checks each sequence itself.
 * has_unpaired_surrogate pairs units by the same rule as to_utf8, so it tells beforehand whether
 * that conversion would lose anything.
 */
#include "ce/u16.h"

namespace ce {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Expects a code point up to 0x10FFFF that is no surrogate; nothing is checked here. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (is_high(c) && i + 1 < text.size() && is_low(text[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (is_high(c) || is_low(c)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: one to three bytes give at most one unit, and four bytes give two.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // The count of continuation bytes the lead byte asks for; 4 marks a byte that cannot start
        // a sequence, such as a stray 0x80.
        size_t extra = b < 0x80             ? 0
                       : (b & 0xE0) == 0xC0 ? 1
                       : (b & 0xF0) == 0xE0 ? 2
                       : (b & 0xF8) == 0xF0 ? 3
                                            : 4;
        static constexpr unsigned char kLeadMask[] = {0x7F, 0x1F, 0x0F, 0x07, 0};
        char32_t cp = b & kLeadMask[extra];
        bool ok = extra < 4;
        for (size_t k = 1; ok && k <= extra; ++k) {
            // Past the end a 0 stands in, which fails the continuation test, so a cut-off sequence
            // is refused without reading beyond the text.
            auto cb = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            ok = (cb & 0xC0) == 0x80;
            cp = (cp << 6) | (cb & 0x3F);
        }
        // The smallest code point each length may carry. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000, 0};
        if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out += char16_t(kReplacement);
            // Only one byte is skipped, so a valid character right after a broken lead byte is
            // still found; C0 80 gives two U+FFFD.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += extra + 1;
    }
    return out;
}

bool has_unpaired_surrogate(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_high(text[i]) && i + 1 < text.size() && is_low(text[i + 1])) ++i;
        else if (is_high(text[i]) || is_low(text[i])) return true;
    }
    return false;
}

}  // namespace ce
