/*
 * Turns a UTF-16 object name into a name for a shared object that holds only plain characters
 * after its prefix, or a hash when that gets too long.
 */
#include "ce/internal/object_names.h"

#include <cstdint>
#include <cstdio>

namespace ce {
namespace {

// Linux takes names of up to 255 bytes; the hashed form is far shorter.
constexpr size_t kLongestName = 200;

bool plain(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Hashes both bytes of each unit, low byte first, so the result does not depend on the host's byte
// order.
uint64_t fnv1a(std::u16string_view name, uint64_t basis) {
    uint64_t h = basis;
    for (char16_t c : name) {
        for (int shift : {0, 8}) {
            h ^= static_cast<uint8_t>(c >> shift);
            h *= 0x100000001B3u;
        }
    }
    return h;
}

}  // namespace

std::string shared_object_name(std::string_view kind, std::u16string_view name) {
    std::string prefix = "/ce-" + std::string(kind) + "-";
    std::string out = prefix;
    for (char16_t c : name) {
        // The underscore is not plain and is escaped itself, so two names cannot yield the same
        // text: "a\b" becomes "a_005Cb" and "a_b" becomes "a_005Fb".
        if (plain(c)) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "_%04X", static_cast<unsigned>(c));
            out += escaped;
        }
        if (out.size() > kLongestName) break;
    }
    if (out.size() <= kLongestName) return out;
    char hashed[40];
    // Both hashes run over the whole name, not the part escaped so far. Two starting values give
    // 128 bits, or 33 characters with the dash; an escaped name cannot begin with that dash.
    std::snprintf(hashed, sizeof hashed, "-%016llx%016llx",
                  static_cast<unsigned long long>(fnv1a(name, 0xCBF29CE484222325u)),
                  static_cast<unsigned long long>(fnv1a(name, 0x84222325CBF29CE4u)));
    return prefix + hashed;
}

}  // namespace ce
