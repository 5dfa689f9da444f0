// The resource table that a module carries, and how it is read.
//
// Where it lies: in an ELF note (a section of type SHT_NOTE, flag "a", named
// .note.ce.resources) with the owner "CeResources" and the type kNoteType.
// The linker places it in a PT_NOTE segment, so the table is found the same
// way in a loaded module (its program headers in memory) and in a module file
// (its program headers on disk), with no section headers needed.
//
// The note's descriptor is the table. Every number is little-endian; every
// offset counts from the table's first byte.
//
//   header, 16 bytes
//     u32 magic        kTableMagic ("CERS")
//     u16 version      kTableVersion
//     u16 count        number of entries
//     u32 entry_size   bytes per entry, at least kEntrySize (later versions
//                      may append fields; readers skip them)
//     u32 reserved     0
//   count entries of entry_size bytes, from offset 16
//     u32 type         an identifier (below)
//     u32 name         an identifier
//     u32 language     a language identifier, below 0x10000
//     u32 offset       where the data starts, 4-aligned
//     u32 size         bytes of data
//   strings and data, anywhere after the entries
//
// An identifier below 0x10000 is an integer identifier; one with bit 31 set
// holds in its low 31 bits the offset of a string: u16 length (at least 1),
// then that many UTF-16 code units.
//
// A table is used only whole: any field out of bounds or malformed makes the
// whole table unreadable, so a truncated or corrupt module has no resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ce::resources {

inline constexpr std::string_view kNoteOwner = "CeResources";
inline constexpr uint32_t kNoteType = 0x43455201;
inline constexpr uint32_t kTableMagic = 0x53524543;
inline constexpr uint16_t kTableVersion = 1;
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kEntrySize = 20;
inline constexpr uint32_t kStringFlag = 0x80000000;

using Bytes = std::span<const std::byte>;

// A type or a name: an integer identifier, or a string.
struct ResourceId {
    uint16_t number = 0;
    std::u16string text;  // empty for an integer identifier

    static ResourceId of_number(uint16_t n) { return {n, {}}; }
    static ResourceId of_text(std::u16string t) { return {0, std::move(t)}; }

    bool is_number() const { return text.empty(); }
    // Numbers equal, or texts equal without regard to case.
    bool matches(const ResourceId& other) const;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    Bytes data;
};

// Why a look-up found nothing.
enum class Miss { kNone, kType, kName, kLanguage };

class ResourceTable {
  public:
    // The table in `bytes`, or nothing when it is malformed anywhere.
    static std::optional<ResourceTable> parse(Bytes bytes);

    const std::vector<ResourceEntry>& entries() const { return entries_; }

    // The entry's place in the table's bytes: what HRSRC points to.
    const std::byte* entry_address(size_t index) const;
    // The entry whose place `address` is, if any.
    std::optional<size_t> index_at(const void* address) const;

    struct Found {
        std::optional<size_t> index;
        Miss miss = Miss::kNone;
    };
    // The resource of `type` and `name` in exactly `language`, or, without a
    // language, the one that preferred_language chooses.
    Found find(const ResourceId& type, const ResourceId& name, std::optional<uint16_t> language,
               uint16_t user_language) const;

  private:
    explicit ResourceTable(Bytes bytes) : bytes_(bytes) {}

    Bytes bytes_;
    size_t entry_size_ = kEntrySize;
    std::vector<ResourceEntry> entries_;
};

// Among the languages one resource exists in: the neutral language (0), else
// the user's language, else the lowest one with the user's primary language,
// else the lowest. `languages` is not empty.
uint16_t preferred_language(std::span<const uint16_t> languages, uint16_t user_language);

// The user's language from the locale environment (LC_ALL, LC_MESSAGES,
// LANG, as "de_DE.UTF-8"); 0 when it is not set or not known.
uint16_t user_language();

// The descriptor of the resource note among the notes of one PT_NOTE
// segment whose notes are padded to `alignment` (4 or 8), if there is one.
std::optional<Bytes> find_resource_note(Bytes notes, size_t alignment);

// Text for people: "131", "WAVE", and the names of the platform's integer
// types ("ICON", "GROUP_ICON") for a type.
std::string describe_name(const ResourceId& id);
std::string describe_type(const ResourceId& id);

// The identifier a person writes: a number ("131", "#131"), a known type
// name when `is_type` ("ICON"), else a string. Nothing for an empty text or a
// number above 0xFFFF.
std::optional<ResourceId> parse_id(std::string_view text, bool is_type);

}  // namespace ce::resources
