/*
 * Converts property tags and values between the fixture's JSON text and the form the store keeps.
 * parse_value switches on the type half of the tag and hands times to parse_time, base64 to
 * base64_decode and text to utf8_to_cp1252; the format and encode functions go the other way. Bad
 * input comes back as an error text or an empty optional, for the caller to report. Both time
 * directions meet in a count of days from 1970, which kEpochDays moves to the 1601 start of a
 * FILETIME. Nothing here keeps state between calls.
 */
#include "fixture_values.h"

#include <cstdio>

#include "base64.h"
#include "ce/internal/codepage.h"
#include "ce/internal/json_text.h"
#include "ce/internal/u16.h"
#include "store_access.h"

namespace mailstore {
namespace {

using ce::mapi::store::Prop;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int64_t kTicksPerSecond = 10'000'000;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDays = 134774;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // The year is taken to start in March, so that the leap day is its last day and shifts no
    // month; January and February belong to the year before.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. The subtraction makes the division round down for
    // negative years, so that yoe stays within 0 to 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the days from 0000-03-01 to 1970-01-01. For 2002-05-17 the era is 5, yoe 2, doy 77
    // and doe 807, which gives 730485 + 807 - 719468 = 11824.
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes out the leap days that doe has gathered, so that dividing by 365 gives the right year
    // even on the last day of a leap year.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March here: day 77 of the year gives mp 2, which is May, and then d = 77 -
    // 61 + 1 = 17. An mp of 10 or 11 is January or February, for which the year goes up by one
    // again below.
    int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

// Reads exactly `count` decimal digits at `at`. No sign or space is accepted, and text that is too
// short gives false, so callers may ask before they know the length. On false, `out` may hold a
// part of the number.
bool digits(std::string_view text, size_t at, size_t count, int64_t& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<ULONG> parse_tag(std::string_view text, std::string& error) {
    if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        error = "\"" + std::string(text) + "\" is not a property tag (0x and eight hex digits)";
        return std::nullopt;
    }
    ULONG tag = 0;
    for (char c : text.substr(2)) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) {
            error = "\"" + std::string(text) + "\" is not a property tag (0x and eight hex digits)";
            return std::nullopt;
        }
        // Each digit pushes the earlier ones up four bits: "0x0037001F" becomes identifier 0037 in
        // the upper half and type 001F in the lower.
        tag = (tag << 4) | static_cast<ULONG>(v);
    }
    if (PROP_ID(tag) == 0) {
        error = "property " + std::string(text) + " has identifier 0";
        return std::nullopt;
    }
    if (!ce::mapi::store::is_kept_type(PROP_TYPE(tag))) {
        char type[8];
        std::snprintf(type, sizeof type, "%04X", PROP_TYPE(tag));
        error =
            "property " + std::string(text) + ": the store does not keep values of type 0x" + type;
        return std::nullopt;
    }
    return tag;
}

// The zero padding matters: parse_tag takes only ten characters, so a tag with a small identifier
// must still fill all eight digits.
std::string format_tag(ULONG tag) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", tag);
    return text;
}

// `out` is replaced before the value is looked at, so after an error it holds the tag but no
// longer what it held before.
std::string parse_value(ULONG tag, const Json& value, Prop& out) {
    out = Prop{tag, 0, {}};
    std::string name = format_tag(tag);
    switch (PROP_TYPE(tag)) {
        case PT_UNICODE: {
            if (!value.is_string()) return name + ": a string is expected";
            out.bytes = utf16_bytes(ce::to_utf16(value.get_ref<const std::string&>()));
            return {};
        }
        case PT_LONG: {
            if (!value.is_number_integer()) return name + ": an integer is expected";
            // A 32-bit value may be written unsigned or signed, and both spellings keep the same
            // bits: 4294967295 and -1 are each held as -1.
            if (value.is_number_unsigned() && value.get<uint64_t>() <= 0xFFFFFFFFull) {
                out.number = static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
                return {};
            }
            auto n = value.get<int64_t>();
            if (n < INT32_MIN || n > static_cast<int64_t>(UINT32_MAX))
                return name + ": the number is out of the 32-bit range";
            out.number = static_cast<int32_t>(static_cast<uint32_t>(n));
            return {};
        }
        case PT_BOOLEAN:
            if (!value.is_boolean()) return name + ": true or false is expected";
            out.number = value.get<bool>() ? 1 : 0;
            return {};
        case PT_SYSTIME: {
            if (!value.is_string()) return name + ": a time is expected (\"2002-05-17T09:30:00Z\")";
            auto time = parse_time(value.get_ref<const std::string&>());
            if (!time)
                return name + ": \"" + value.get<std::string>() +
                       "\" is not a time in UTC (\"2002-05-17T09:30:00Z\")";
            out.number = *time;
            return {};
        }
        case PT_BINARY: {
            // The object must have exactly one member, since its key names the form and a second
            // member would leave the choice open.
            if (!value.is_object() || value.size() != 1)
                return name + ": {\"base64\": ...} or {\"text\": ...} is expected";
            auto [form, text] = *value.items().begin();
            if (!text.is_string()) return name + ": the " + form + " form takes a string";
            const std::string& s = text.get_ref<const std::string&>();
            if (form == "base64") {
                auto bytes = base64_decode(s);
                if (!bytes) return name + ": invalid base64";
                out.bytes = std::move(*bytes);
                return {};
            }
            if (form == "text") {
                auto bytes = utf8_to_cp1252(s);
                if (!bytes) return name + ": the text has characters that Windows-1252 cannot hold";
                out.bytes = std::move(*bytes);
                return {};
            }
            // A {"folder": ...} value ends here too, so a caller that allows that form has to
            // handle it before calling.
            return name + ": unknown binary form \"" + form + "\"";
        }
        default:
            return name + ": the store does not keep this type";
    }
}

std::string format_time(int64_t filetime) {
    int64_t seconds = filetime / kTicksPerSecond;
    int64_t ticks = filetime % kTicksPerSecond;
    // Division rounds toward zero, so a negative count is moved to the second below it with a
    // positive fraction. The days below need the same step: -1 becomes
    // 1600-12-31T23:59:59.9999999Z.
    if (ticks < 0) {
        ticks += kTicksPerSecond;
        --seconds;
    }
    int64_t days = seconds / 86400 - kEpochDays;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t y, m, d;
    civil_from_days(days, y, m, d);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    std::string out = text;
    if (ticks) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%07lld", static_cast<long long>(ticks));
        // The trimming stops at a digit other than zero because ticks is not 0 here: 5000000 is
        // written as ".5".
        std::string f = fraction;
        while (f.back() == '0') f.pop_back();
        out += f;
    }
    return out + "Z";
}

std::optional<int64_t> parse_time(std::string_view text) {
    int64_t y, mo, d, h, mi, s;
    // The first call refuses text shorter than four characters, and the length test then covers
    // the fixed positions read after it. Twenty is the shortest form, "2002-05-17T09:30:00Z", so
    // text[19] below exists as well.
    if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    size_t at = 19;
    int64_t ticks = 0;
    if (text[at] == '.') {
        size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        size_t count = at - start;
        if (count == 0 || count > 7) return std::nullopt;
        digits(text, start, count, ticks);
        // Scales the fraction to units of 100 ns: ".5" is read as 5 and multiplied by ten six
        // times, giving 5000000.
        for (size_t i = count; i < 7; ++i) ticks *= 10;
    }
    // "Z" must be the last character, so an offset such as "+02:00" or trailing text is refused.
    if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
    static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February passes with 29 days here and is checked against the year below. A leap second (60)
    // is refused.
    if (y < 1601 || mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] || h > 23 || mi > 59 ||
        s > 59)
        return std::nullopt;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return std::nullopt;
    int64_t days = days_from_civil(y, mo, d) + kEpochDays;
    // 2002-05-17T09:30:00Z is day 11824 + 134774 = 146598, hence 12666101400 seconds and the
    // result 126661014000000000. Four-digit years keep the product well inside 64 bits.
    return ((days * 86400 + h * 3600 + mi * 60 + s) * kTicksPerSecond) + ticks;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through uint8_t keeps bytes from 0x80 up from being sign-extended over their
        // neighbours.
        uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                     uint8_t(bytes[i + 2]);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One byte left over gives two characters and "==", two give three and "=": "M" becomes "TQ=="
    // and "Ma" becomes "TWE=".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A fixture's base64 is one line: the mail decoder's plain form without
// line breaks.
std::optional<std::string> base64_decode(std::string_view text) {
    // decode_plain_base64 skips line breaks even inside the padding, so without this test "TQ\n=="
    // would be accepted.
    if (text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    return decode_plain_base64(text);
}

bool is_cp1252_text(std::string_view bytes) {
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\t' || b == '\r' || b == '\n') continue;
        // Besides control characters, this refuses the five byte values that Windows-1252 assigns
        // no character. Empty input counts as text.
        if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            return false;
    }
    return true;
}

std::string cp1252_to_utf8(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (char c : bytes) text += ce::cp1252_to_utf16(static_cast<unsigned char>(c));
    return ce::to_utf8(text);
}

std::optional<std::string> utf8_to_cp1252(std::string_view text) {
    std::u16string wide = ce::to_utf16(text);
    std::string out;
    out.reserve(wide.size());
    // One character that does not fit refuses the whole text; nothing is replaced or dropped. The
    // test is made for each UTF-16 unit, so a character outside the BMP is tested as its two
    // surrogates.
    for (char16_t c : wide) {
        unsigned char b;
        if (!ce::utf16_to_cp1252(c, b)) return std::nullopt;
        out += static_cast<char>(b);
    }
    return out;
}

std::string json_string(std::string_view utf8) {
    std::string out;
    ce::append_json_string(out, utf8);
    return out;
}

}  // namespace mailstore
