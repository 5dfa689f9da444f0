// UTF-16 text helpers for the layer's own use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ce {

// Length of a zero-terminated UTF-16 text; NULL has length 0.
inline size_t u16len(const char16_t* text) {
    if (!text) return 0;
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

inline std::u16string_view u16view(const char16_t* text) {
    return {text ? text : u"", u16len(text)};
}

// What the step functions below give for input that encodes no character.
constexpr char32_t kNoCodePoint = 0xFFFFFFFF;
constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point that starts at text[pos], moving pos past it. An unpaired
// surrogate gives kNoCodePoint and moves one unit on. pos < text.size().
char32_t next_code_point(std::u16string_view text, size_t& pos);
// The same for UTF-8: a byte that starts no valid, shortest-form sequence
// gives kNoCodePoint and moves one byte on.
char32_t next_code_point(std::string_view text, size_t& pos);

// Writes the UTF-8 form of a code point (at most U+10FFFF, no surrogate) into
// out, which has room for 4 bytes; returns the bytes written.
size_t encode_utf8(char32_t code_point, char* out);
// Writes the UTF-16 form of a code point into out, which has room for 2
// units; returns the units written.
size_t encode_utf16(char32_t code_point, char16_t* out);

// The UTF-8 form into a char buffer, the UTF-16 form into a char16_t one.
inline size_t encode(char32_t code_point, char* out) {
    return encode_utf8(code_point, out);
}
inline size_t encode(char32_t code_point, char16_t* out) {
    return encode_utf16(code_point, out);
}

// Hands put(units, count) each code point of `text` (UTF-8 or UTF-16) in
// the form of `Unit`; input that encodes no character goes as U+FFFD.
// Returns whether there was such input.
template <class Unit, class Char, class Put>
bool transcode(std::basic_string_view<Char> text, Put&& put) {
    bool invalid = false;
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = next_code_point(text, pos);
        if (cp == kNoCodePoint) {
            cp = kReplacementCharacter;
            invalid = true;
        }
        Unit units[4];
        put(units, encode(cp, units));
    }
    return invalid;
}

// How many bytes at the start of `text` are ASCII, looked at eight at a
// time: a whole word is ASCII when none of its bytes has the top bit set.
inline size_t ascii_prefix(std::string_view text) {
    constexpr uint64_t kTopBits = 0x8080808080808080u;
    size_t pos = 0;
    for (uint64_t word; pos + sizeof word <= text.size(); pos += sizeof word) {
        std::memcpy(&word, text.data() + pos, sizeof word);
        if (word & kTopBits) break;
    }
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
    return pos;
}

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD, so the result is
// always valid UTF-8.
std::string to_utf8(std::u16string_view text);
// UTF-8 to UTF-16. Bytes that are not valid UTF-8 become U+FFFD each.
std::u16string to_utf16(std::string_view text);
// Whether the text holds an unpaired surrogate.
bool has_unpaired_surrogate(std::u16string_view text);

}  // namespace ce
