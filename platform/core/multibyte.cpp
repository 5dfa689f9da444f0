// WideCharToMultiByte and MultiByteToWideChar: the platform's argument and
// length protocol around the conversions of ce/text_conversion.h.
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/text_conversion.h"
#include "ce/nls.h"

namespace {

// CP_ACP and an explicit 1252 select the same conversion.
constexpr UINT kAnsiCodePage = 1252;

enum class Encoding { Ansi, Utf8 };

// An unsupported page gives nullopt, which both calls turn into ERROR_INVALID_PARAMETER.
std::optional<Encoding> encoding_of(UINT code_page) {
    switch (code_page) {
        case CP_ACP:
        case kAnsiCodePage:
            return Encoding::Ansi;
        case CP_UTF8:
            return Encoding::Utf8;
        default:
            return std::nullopt;
    }
}

// Sets the error and returns 0, the failure result of both conversion calls. A success is at least
// 1 for them whenever the input yields output, since an empty input is refused earlier.
int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// The input as the call states it: -1 stands for a zero-terminated text
// whose terminator belongs to the input. False for a NULL text and for a
// length of 0 or below -1.
template <class Unit>
bool input_text(const Unit* text, int length, std::basic_string_view<Unit>& view) {
    if (!text || length == 0 || length < -1) return false;
    // "ab" with length -1 gives a view of 3 units, so the terminator is converted and counted;
    // with length 2 the view has 2 units and the result no terminator.
    size_t size = length == -1 ? std::char_traits<Unit>::length(text) + 1 : size_t(length);
    view = std::basic_string_view<Unit>(text, size);
    return true;
}

// The output as the call states it: a room of 0 only counts, and then the
// buffer is not looked at.
bool output_valid(const void* buffer, int room, const void* input) {
    // A conversion onto its own input is refused, because writing the output would overwrite units
    // not yet read.
    return room >= 0 && (room == 0 || (buffer && buffer != input));
}

// The call's result for a finished conversion. A result past INT_MAX cannot
// be returned, so it fails as too large for any room.
int result_of(const ce::Conversion& done, int room, bool strict) {
    // Comes before the size checks, so invalid input in strict mode is reported as such even when
    // the room is also too small. Without strict mode the invalid mark is ignored.
    if (strict && done.invalid) return fail(ERROR_NO_UNICODE_TRANSLATION);
    if (done.needed > uint64_t{INT_MAX})
        return fail(room == 0 ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
    // If 5 units are needed, a room of 4 fails here, a room of 5 returns 5, and a room of 0
    // returns 5 as the size to allocate.
    if (room != 0 && done.needed > uint64_t(room)) return fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(done.needed);
}

bool flags_valid(Encoding encoding, DWORD flags, DWORD ansi_flags, DWORD utf8_flags) {
    // The bits left after masking out the encoding's own flags must be none. WC_NO_BEST_FIT_CHARS
    // therefore passes for ANSI but fails for UTF-8.
    return (flags & ~(encoding == Encoding::Ansi ? ansi_flags : utf8_flags)) == 0;
}

}  // namespace

extern "C" int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide,
                                          int wide_length, LPSTR narrow, int room,
                                          LPCSTR default_char, LPBOOL used_default) {
    ce::diag::Call call{"WideCharToMultiByte",
                        {{"codepage", code_page},
                         {"flags", ce::diag::Hex{flags}},
                         {"length", wide_length},
                         {"room", room}}};
    return call.number<int>(0, [&] {
        std::u16string_view text;
        // Checks run in a fixed order, first the buffers and lengths, then the code page, then the
        // flags, and the first failure decides the error.
        if (!input_text(wide, wide_length, text) || !output_valid(narrow, room, wide))
            return fail(ERROR_INVALID_PARAMETER);
        std::optional<Encoding> encoding = encoding_of(code_page);
        if (!encoding) return fail(ERROR_INVALID_PARAMETER);
        if (!flags_valid(*encoding, flags, WC_NO_BEST_FIT_CHARS, WC_ERR_INVALID_CHARS))
            return fail(ERROR_INVALID_FLAGS);
        call.note({"text", text});
        // In a counting call the caller's pointer may be anything, so the conversion gets NULL
        // instead.
        char* out = room == 0 ? nullptr : narrow;
        if (*encoding == Encoding::Utf8) {
            // Default-character arguments belong to the ANSI conversion alone; for UTF-8 even a
            // pointer that only asks for the result is refused.
            if (default_char || used_default) return fail(ERROR_INVALID_PARAMETER);
            return result_of(ce::utf16_to_utf8(text, out, size_t(room)), room,
                             (flags & WC_ERR_INVALID_CHARS) != 0);
        }
        // Only the first byte of `default_char` is used, and '?' stands in when it is NULL.
        ce::Conversion done =
            ce::utf16_to_cp1252(text, default_char ? *default_char : '?', out, size_t(room));
        // Stored before the result is judged, so the caller gets it even if the call then fails
        // for lack of room.
        if (used_default) *used_default = done.used_default ? TRUE : FALSE;
        // Never strict: WC_ERR_INVALID_CHARS was already refused for ANSI by the flag check.
        return result_of(done, room, false);
    });
}

extern "C" int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR narrow,
                                          int narrow_length, LPWSTR wide, int room) {
    ce::diag::Call call{"MultiByteToWideChar",
                        {{"codepage", code_page},
                         {"flags", ce::diag::Hex{flags}},
                         {"length", narrow_length},
                         {"room", room}}};
    return call.number<int>(0, [&] {
        std::string_view text;
        if (!input_text(narrow, narrow_length, text) || !output_valid(wide, room, narrow))
            return fail(ERROR_INVALID_PARAMETER);
        std::optional<Encoding> encoding = encoding_of(code_page);
        if (!encoding) return fail(ERROR_INVALID_PARAMETER);
        // MB_PRECOMPOSED is accepted for ANSI only and changes nothing in the conversion;
        // MB_ERR_INVALID_CHARS is accepted for both and makes the result strict.
        if (!flags_valid(*encoding, flags, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS,
                         MB_ERR_INVALID_CHARS))
            return fail(ERROR_INVALID_FLAGS);
        WCHAR* out = room == 0 ? nullptr : wide;
        ce::Conversion done = *encoding == Encoding::Utf8
                                  ? ce::utf8_to_utf16(text, out, size_t(room))
                                  : ce::cp1252_to_utf16(text, out, size_t(room));
        int written = result_of(done, room, (flags & MB_ERR_INVALID_CHARS) != 0);
        // The output is read back only when the call succeeded and had a buffer; a counting call
        // returns a positive number with nothing stored.
        if (written > 0 && out) call.note({"text", std::u16string_view(out, size_t(written))});
        return written;
    });
}
