/*
 * Each function converts a whole text unit by unit and hands the results to a BoundedOutput, which
 * stores what fits in the caller's buffer and counts everything. One call can therefore measure,
 * with a null buffer, or convert, and a count above the room tells the caller that the output was
 * cut. Nothing here adds a terminator.
 */
#include "ce/internal/text_conversion.h"

#include "ce/internal/codepage.h"
#include "ce/internal/u16.h"

namespace ce {
namespace {

// Writes while there is room and counts on after it: the count is what the
// whole text needs, whatever the room.
template <class Unit>
class BoundedOutput {
  public:
    BoundedOutput(Unit* out, size_t room) : out_(out), room_(out ? room : 0) {}

    void put(const Unit* units, size_t n) {
        // A sequence can be cut in the middle: three UTF-8 bytes put into room for two store the
        // first two and count 3.
        for (size_t i = 0; i < n; ++i, ++count_)
            if (count_ < room_) out_[count_] = units[i];
    }
    void put(Unit unit) { put(&unit, 1); }
    uint64_t count() const { return count_; }

  private:
    Unit* out_;
    size_t room_;
    uint64_t count_ = 0;
};

}  // namespace

Conversion utf16_to_cp1252(std::u16string_view text, char default_byte, char* out, size_t room) {
    Conversion result;
    BoundedOutput<char> output(out, room);
    // Units are looked up singly, so a surrogate pair yields two bytes and the count equals
    // text.size().
    for (char16_t unit : text) {
        unsigned char byte;
        if (utf16_to_cp1252(unit, byte)) {
            output.put(static_cast<char>(byte));
        } else {
            output.put(default_byte);
            result.used_default = true;
        }
    }
    result.needed = output.count();
    return result;
}

Conversion cp1252_to_utf16(std::string_view text, char16_t* out, size_t room) {
    BoundedOutput<char16_t> output(out, room);
    // Without the cast, bytes from 0x80 up would be negative where char is signed.
    for (char byte : text) output.put(cp1252_to_utf16(static_cast<unsigned char>(byte)));
    return {output.count(), false, false};
}

Conversion utf16_to_utf8(std::u16string_view text, char* out, size_t room) {
    BoundedOutput<char> output(out, room);
    const bool invalid =
        transcode<char>(text, [&](const char* units, size_t n) { output.put(units, n); });
    return {output.count(), false, invalid};
}

Conversion utf8_to_utf16(std::string_view text, char16_t* out, size_t room) {
    BoundedOutput<char16_t> output(out, room);
    const bool invalid =
        transcode<char16_t>(text, [&](const char16_t* units, size_t n) { output.put(units, n); });
    return {output.count(), false, invalid};
}

}  // namespace ce
