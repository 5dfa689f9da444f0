/*
 * Parses a table of resources out of a block of bytes, finds entries by type, name and language,
 * and converts identifiers to and from text. Parsing checks the header, each entry's identifiers
 * and each data range before a table is returned, so lookups work on checked entries. The entries'
 * data are views into the parsed bytes, which must outlive the table. Separate helpers choose a
 * language when the caller names none, read the user's language from the environment, and locate
 * the resource note in a block of notes.
 */
#include "ce/internal/resource_table.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "ce/internal/u16.h"

namespace ce::resources {
namespace {

// The platform's integer resource types that people name.
struct KnownType {
    std::string_view name;
    uint16_t number;
};
// Searched both ways: by number in describe_type, by name in parse_id.
constexpr KnownType kKnownTypes[] = {{"ICON", 3}, {"GROUP_ICON", 14}};

// Reads little-endian numbers from a span; every read is bounds-checked and
// a read past the end fails the reader for good, so that a parse checks once
// at its end.
class Reader {
  public:
    explicit Reader(Bytes bytes) : bytes_(bytes) {}

    uint32_t u32(uint64_t offset) { return static_cast<uint32_t>(read(offset, 4)); }
    uint16_t u16(uint64_t offset) { return static_cast<uint16_t>(read(offset, 2)); }
    bool ok() const { return ok_; }
    bool fits(uint64_t offset, uint64_t size) const {
        // Subtracting after the first test avoids offset + size, which could wrap around for a
        // huge offset and seem to fit.
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }

  private:
    uint64_t read(uint64_t offset, size_t width) {
        if (!fits(offset, width)) {
            ok_ = false;
            return 0;
        }
        uint64_t value = 0;
        // Starts at the highest byte, so the bytes 34 12 give 0x1234.
        for (size_t i = width; i-- > 0;)
            value = (value << 8) | std::to_integer<uint64_t>(bytes_[offset + i]);
        return value;
    }

    Bytes bytes_;
    bool ok_ = true;
};

// A value below 0x10000 is the number itself. A larger one must carry kStringFlag, and its
// remaining bits are the offset, from the start of the bytes, of a 16-bit length followed by that
// many UTF-16 units. With offset 0x200 and length 3, the units occupy 0x202 to 0x207. Empty names
// are refused.
std::optional<ResourceId> read_id(Reader& reader, uint32_t raw) {
    if (raw < 0x10000) return ResourceId::of_number(static_cast<uint16_t>(raw));
    if (!(raw & kStringFlag)) return std::nullopt;
    uint64_t offset = raw & ~kStringFlag;
    uint16_t length = reader.u16(offset);
    if (!reader.ok() || length == 0 || !reader.fits(offset + 2, uint64_t{length} * 2))
        return std::nullopt;
    std::u16string text(length, u'\0');
    for (uint16_t i = 0; i < length; ++i) text[i] = reader.u16(offset + 2 + uint64_t{i} * 2);
    return ResourceId::of_text(std::move(text));
}

// Upper case for the letters of ASCII and Latin-1, the letters that resource
// names are written in.
char16_t fold(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    // 0xF7 is the division sign, not a letter, and 0xFF is left out because its capital lies
    // outside Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    return c;
}

uint64_t align_up(uint64_t value, uint64_t alignment) {
    // Rounds up to a multiple: 13 with alignment 4 gives 16, and 16 stays 16. The alignment must
    // not be zero.
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

bool ResourceId::matches(const ResourceId& other) const {
    // A number never matches a text, even one spelling the same digits.
    if (is_number() || other.is_number())
        return is_number() == other.is_number() && number == other.number;
    return std::ranges::equal(text, other.text,
                              [](char16_t a, char16_t b) { return fold(a) == fold(b); });
}

std::optional<ResourceTable> ResourceTable::parse(Bytes bytes) {
    Reader reader(bytes);
    if (reader.u32(0) != kTableMagic || reader.u16(4) != kTableVersion) return std::nullopt;
    uint16_t count = reader.u16(6);
    uint32_t entry_size = reader.u32(8);
    // Records longer than kEntrySize are accepted; entry_size is the stride, and the extra bytes
    // are skipped. The product is taken in 64 bits so that it cannot wrap.
    if (!reader.ok() || entry_size < kEntrySize ||
        !reader.fits(kHeaderSize, uint64_t{count} * entry_size))
        return std::nullopt;

    ResourceTable table(bytes);
    table.entry_size_ = entry_size;
    table.entries_.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t at = kHeaderSize + i * entry_size;
        auto type = read_id(reader, reader.u32(at));
        auto name = read_id(reader, reader.u32(at + 4));
        uint32_t language = reader.u32(at + 8);
        uint32_t offset = reader.u32(at + 12);
        uint32_t size = reader.u32(at + 16);
        // One bad entry refuses the whole table. The range must be checked before subspan, which
        // does no checking of its own.
        if (!type || !name || language > 0xFFFF || !reader.fits(offset, size)) return std::nullopt;
        table.entries_.push_back({std::move(*type), std::move(*name),
                                  static_cast<uint16_t>(language), bytes.subspan(offset, size)});
    }
    if (!reader.ok()) return std::nullopt;
    return table;
}

// An index equal to the number of entries is allowed and gives the end of the records, which
// index_at uses as its bound.
const std::byte* ResourceTable::entry_address(size_t index) const {
    return bytes_.data() + kHeaderSize + index * entry_size_;
}

std::optional<size_t> ResourceTable::index_at(const void* address) const {
    auto* p = static_cast<const std::byte*>(address);
    const std::byte* first = entry_address(0);
    if (p < first || p >= entry_address(entries_.size())) return std::nullopt;
    size_t distance = static_cast<size_t>(p - first);
    // Only the start of a record counts: with records of 32 bytes, distance 64 is index 2 and
    // distance 70 is refused.
    if (distance % entry_size_ != 0) return std::nullopt;
    return distance / entry_size_;
}

// Narrows by type, then name, then language, and the Miss value tells which step found nothing. A
// nonzero language must match exactly, with no fallback; none or 0 leaves the choice to
// preferred_language. Among duplicates the first in table order wins.
ResourceTable::Found ResourceTable::find(const ResourceId& type, const ResourceId& name,
                                         std::optional<uint16_t> language,
                                         uint16_t user_language) const {
    bool type_seen = false;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ResourceEntry& e = entries_[i];
        if (!e.type.matches(type)) continue;
        type_seen = true;
        if (e.name.matches(name)) candidates.push_back(i);
    }
    if (!type_seen) return {std::nullopt, Miss::kType};
    if (candidates.empty()) return {std::nullopt, Miss::kName};

    uint16_t wanted = 0;
    if (language && *language != 0) {
        wanted = *language;
    } else {
        std::vector<uint16_t> languages;
        for (size_t i : candidates) languages.push_back(entries_[i].language);
        // The candidates are not empty here, as preferred_language requires.
        wanted = preferred_language(languages, user_language);
    }
    for (size_t i : candidates)
        if (entries_[i].language == wanted) return {i, Miss::kNone};
    return {std::nullopt, Miss::kLanguage};
}

// Prefers 0, then the user's exact language, then the lowest sharing its low ten bits (the primary
// language), then the lowest of all. From 0x0407, 0x0409 and 0x0809, user language 0x0C09 gets
// 0x0409, and 0x0411 gets 0x0407. The list must not be empty, since the last step dereferences its
// minimum.
uint16_t preferred_language(std::span<const uint16_t> languages, uint16_t user_language) {
    auto has = [&](uint16_t l) { return std::ranges::find(languages, l) != languages.end(); };
    if (has(0)) return 0;
    if (user_language != 0 && has(user_language)) return user_language;
    std::optional<uint16_t> same_primary;
    for (uint16_t l : languages)
        if (user_language != 0 && (l & 0x3FF) == (user_language & 0x3FF))
            same_primary = std::min(same_primary.value_or(l), l);
    if (same_primary) return *same_primary;
    return *std::ranges::min_element(languages);
}

uint16_t user_language() {
    // ISO 639 language codes and their primary languages, each in its
    // default sublanguage (de = 0x0407, German as spoken in Germany).
    struct Known {
        std::string_view code;
        uint16_t language;
    };
    static constexpr Known kLanguages[] = {
        {"cs", 0x0405}, {"da", 0x0406}, {"de", 0x0407}, {"el", 0x0408}, {"en", 0x0409},
        {"es", 0x040A}, {"fi", 0x040B}, {"fr", 0x040C}, {"hu", 0x040E}, {"it", 0x0410},
        {"ja", 0x0411}, {"ko", 0x0412}, {"nl", 0x0413}, {"nb", 0x0414}, {"pl", 0x0415},
        {"pt", 0x0416}, {"ru", 0x0419}, {"sv", 0x041D}, {"tr", 0x041F}, {"zh", 0x0804},
    };
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string_view locale(value);
        // Cuts off territory, encoding and modifier: de_AT.UTF-8 becomes de and so 0x0407. Without
        // a separator the whole value is the code.
        std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
        for (const Known& k : kLanguages)
            if (k.code == code) return k.language;
        // The first variable that is set and not empty decides, even when its code is unknown;
        // later ones are not consulted.
        return 0;
    }
    return 0;
}

// Walks the notes, each a 12-byte header, a name and a description, with padding after both. A
// name of 4 bytes in the first note puts the description at 16; if that has 20 bytes, the next
// note starts at 36 with alignment 4 and at 40 with alignment 8. A note that runs past the end
// stops the search.
std::optional<Bytes> find_resource_note(Bytes notes, size_t alignment) {
    if (alignment != 8) alignment = 4;
    Reader reader(notes);
    uint64_t at = 0;
    while (reader.fits(at, 12)) {
        uint32_t name_size = reader.u32(at);
        uint32_t desc_size = reader.u32(at + 4);
        uint32_t type = reader.u32(at + 8);
        uint64_t name_at = at + 12;
        uint64_t desc_at = align_up(name_at + name_size, alignment);
        if (!reader.fits(name_at, name_size) || !reader.fits(desc_at, desc_size)) break;
        std::string_view owner(reinterpret_cast<const char*>(notes.data() + name_at), name_size);
        // The stored name size counts the terminating zero, hence the extra byte.
        if (type == kNoteType && owner.size() == kNoteOwner.size() + 1 &&
            owner.starts_with(kNoteOwner) && owner.back() == '\0')
            return notes.subspan(desc_at, desc_size);
        at = align_up(desc_at + desc_size, alignment);
    }
    return std::nullopt;
}

std::string describe_name(const ResourceId& id) {
    if (!id.is_number()) return to_utf8(id.text);
    return std::to_string(id.number);
}

std::string describe_type(const ResourceId& id) {
    if (id.is_number())
        for (const KnownType& k : kKnownTypes)
            if (k.number == id.number) return std::string(k.name);
    return describe_name(id);
}

// Both 14 and #14 give the number 14, while 70000 is refused rather than taken as a name. A lone #
// or a # before other characters stays part of a text name. Known type names are compared exactly,
// and only when is_type is set.
std::optional<ResourceId> parse_id(std::string_view text, bool is_type) {
    if (text.empty()) return std::nullopt;
    std::string_view digits = text.starts_with('#') ? text.substr(1) : text;
    if (!digits.empty() &&
        std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc{} || end != digits.data() + digits.size() || value > 0xFFFF)
            return std::nullopt;
        return ResourceId::of_number(static_cast<uint16_t>(value));
    }
    if (is_type)
        for (const KnownType& k : kKnownTypes)
            if (k.name == text) return ResourceId::of_number(k.number);
    return ResourceId::of_text(to_utf16(text));
}

}  // namespace ce::resources
