#include "utf8.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <algorithm>

#include "ce/internal/codepage.h"
#include "ce/internal/u16.h"

namespace mailstore {

bool utf8_valid_code_point(uint32_t value) {
    return value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

std::string utf8_encode(char32_t code) {
    char buffer[8];
    const int n = g_unichar_to_utf8(static_cast<gunichar>(code), buffer);
    return std::string(buffer, static_cast<size_t>(n));
}

namespace {

// Whether `bytes` are UTF-8 as they stand: valid, and without a NUL.
bool is_clean_utf8(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) return false;
    const std::string_view rest = bytes.substr(ce::ascii_prefix(bytes));
    return g_utf8_validate(rest.data(), static_cast<gssize>(rest.size()), nullptr);
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    if (is_clean_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const gunichar code =
            g_utf8_get_char_validated(bytes.data() + i, static_cast<gssize>(bytes.size() - i));
        if (code < 0x80000000u && code != 0) {
            const size_t length = static_cast<size_t>(g_utf8_skip[c]);
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        out += ce::to_utf8(std::u16string(1, ce::cp1252_to_utf16(c)));
        ++i;
    }
    return out;
}

std::string decode_text(std::string_view bytes, const char* iconv_charset) {
    // GMime keeps converters open between calls, which opening one per text
    // would cost.
    const iconv_t converter =
        iconv_charset ? g_mime_iconv_open("UTF-8", iconv_charset) : reinterpret_cast<iconv_t>(-1);
    if (converter == reinterpret_cast<iconv_t>(-1)) return to_valid_utf8(bytes);
    // UTF-8 takes at most four bytes for any one input byte.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    char* next = out.data();
    size_t in_left = bytes.size(), out_left = out.size();
    const bool converted =
        iconv(converter, &in, &in_left, &next, &out_left) != static_cast<size_t>(-1) &&
        iconv(converter, nullptr, nullptr, &next, &out_left) != static_cast<size_t>(-1);
    g_mime_iconv_close(converter);
    if (!converted) return to_valid_utf8(bytes);
    out.resize(out.size() - out_left);
    return is_clean_utf8(out) ? out : to_valid_utf8(out);
}

namespace {

// `text` with every line end ("\r\n", "\r" or "\n") as `line_end`; the
// bytes between line ends are copied a run at a time. The next "\r" and the
// next "\n" are each looked for once (memchr), so text with only one kind
// of line end is one scan for each.
std::string with_line_ends(std::string_view text, std::string_view line_end) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    size_t run = 0;  // the first byte not copied yet
    size_t next_cr = text.find('\r');
    size_t next_lf = text.find('\n');
    while (next_cr != std::string_view::npos || next_lf != std::string_view::npos) {
        const size_t at = std::min(next_cr, next_lf);
        out.append(text.substr(run, at - run)).append(line_end);
        run = at + 1;
        if (at == next_cr) {
            if (next_lf == run) next_lf = text.find('\n', ++run);
            next_cr = text.find('\r', run);
        } else {
            next_lf = text.find('\n', run);
        }
    }
    out.append(text.substr(run));
    return out;
}

}  // namespace

std::string unix_newlines(std::string_view text) {
    return with_line_ends(text, "\n");
}

std::string crlf_newlines(std::string_view text) {
    return with_line_ends(text, "\r\n");
}

std::string single_line(std::string text) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return text;
}

}  // namespace mailstore
