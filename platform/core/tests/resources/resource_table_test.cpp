/*
 * Builds resource tables byte by byte, parses them and compares the entries with what went in,
 * then cuts or alters the bytes and expects the parser to find nothing. One list of four resources
 * feeds the parsing and look-up tests, and some of their offsets and indexes depend on its order.
 * The later tests cover the choice among languages, the search for the note that carries a table,
 * and the written forms of resource ids.
 */
#include "ce/internal/resource_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ce::resources::Bytes;
using ce::resources::Miss;
using ce::resources::ResourceId;
using ce::resources::ResourceTable;

// Writes tables in the documented format: header, entries, strings, data.
class TableWriter {
  public:
    struct Resource {
        std::u16string type;  // empty: type_number
        uint16_t type_number;
        std::u16string name;  // empty: name_number
        uint16_t name_number;
        uint16_t language;
        std::string data;
    };

    // `entry_size` beyond 20 appends zero fields, as a later version would.
    static std::vector<std::byte> write(const std::vector<Resource>& resources,
                                        uint32_t entry_size = 20) {
        TableWriter w;
        w.u32(0x53524543), w.u16(1), w.u16(static_cast<uint32_t>(resources.size()));
        w.u32(entry_size), w.u32(0);
        // Strings follow the header and the entries, and their offsets count from the start of the
        // table. For four entries of 20 bytes that is 16 + 80 = 96, so "WAVE" goes to 96 and,
        // taking 2 + 8 bytes, puts "Greeting" at 106.
        size_t strings = 16 + resources.size() * entry_size;
        std::vector<std::byte> tail;
        auto put_string = [&](const std::u16string& text) {
            uint32_t at = static_cast<uint32_t>(strings + tail.size());
            TableWriter s;
            s.u16(static_cast<uint32_t>(text.size()));
            for (char16_t c : text) s.u16(c);
            tail.insert(tail.end(), s.bytes_.begin(), s.bytes_.end());
            // The high bit tells a string's offset from an integer id in the same field.
            return at | 0x80000000u;
        };
        // For each resource, where its data offset field lies and how long its data is. The fields
        // are written as zeros first, because the place of the data is known only once all the
        // strings have been collected.
        std::vector<std::pair<size_t, size_t>> data_fields;
        for (const Resource& r : resources) {
            w.u32(r.type.empty() ? r.type_number : put_string(r.type));
            w.u32(r.name.empty() ? r.name_number : put_string(r.name));
            w.u32(r.language);
            data_fields.push_back({w.bytes_.size(), r.data.size()});
            w.u32(0), w.u32(0);
            for (uint32_t extra = 20; extra < entry_size; ++extra) w.u8(0);
        }
        w.bytes_.insert(w.bytes_.end(), tail.begin(), tail.end());
        for (size_t i = 0; i < resources.size(); ++i) {
            while (w.bytes_.size() % 4) w.u8(0);
            // The offset is taken after the padding, so it names the first data byte. In
            // kResources the strings end at 144: "clip" is at 144, "hello" at 148, the empty
            // resource at 156 after three bytes of padding, and "last" also at 156.
            w.set_u32(data_fields[i].first, static_cast<uint32_t>(w.bytes_.size()));
            w.set_u32(data_fields[i].first + 4, static_cast<uint32_t>(data_fields[i].second));
            for (char c : resources[i].data) w.u8(static_cast<uint8_t>(c));
        }
        return w.bytes_;
    }

    // Overwrites four bytes in place, lowest byte first. The caller must keep at + 3 inside the
    // vector, as nothing here checks it or makes it grow.
    static void set_u32(std::vector<std::byte>& bytes, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::byte>(v >> (8 * i));
    }

  private:
    void u8(uint32_t v) { bytes_.push_back(static_cast<std::byte>(v)); }
    // The parts go out low half first, which makes the table little-endian whatever the machine.
    // Bits above the sixteenth are dropped by the cast in u8.
    void u16(uint32_t v) { u8(v & 0xFF), u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void set_u32(size_t at, uint32_t v) { set_u32(bytes_, at, v); }

    std::vector<std::byte> bytes_;
};

// The mix covers string and integer ids on both sides, a non-ASCII name, and empty data. Keep the
// order: the malformed cases patch the second entry as one with an integer type and a string name,
// and the look-up cases expect indexes 0, 1 and 3.
const std::vector<TableWriter::Resource> kResources = {
    {u"WAVE", 0, u"", 131, 1031, "clip"},
    {u"", 10, u"Greeting", 0, 0, "hello"},
    {u"", 14, u"", 101, 1031, ""},
    {u"Type", 0, u"N\u00e4me", 0, 1033, "last"},
};

// Goes by the size and not by a terminator, so empty data gives an empty string.
std::string text(Bytes data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

TEST(ResourceTable, ReadsWhatWasWritten) {
    // 20 is the plain entry size; 28 adds eight zero bytes to each entry, which the parser has to
    // step over by using the size in the header.
    for (uint32_t entry_size : {20u, 28u}) {
        std::vector<std::byte> bytes = TableWriter::write(kResources, entry_size);
        auto table = ResourceTable::parse(bytes);
        ASSERT_TRUE(table) << "entry size " << entry_size;
        ASSERT_EQ(table->entries().size(), kResources.size());
        for (size_t i = 0; i < kResources.size(); ++i) {
            const auto& e = table->entries()[i];
            const auto& r = kResources[i];
            EXPECT_EQ(e.type.text, r.type);
            EXPECT_EQ(e.type.number, r.type.empty() ? r.type_number : 0);
            EXPECT_EQ(e.name.text, r.name);
            EXPECT_EQ(e.name.number, r.name.empty() ? r.name_number : 0);
            EXPECT_EQ(e.language, r.language);
            EXPECT_EQ(text(e.data), r.data);
            EXPECT_EQ(table->index_at(table->entry_address(i)), i);
        }
        // An address maps back to an index just when it is the exact start of an entry: one byte
        // into the second entry, the place after the last entry, and the header are all refused.
        EXPECT_FALSE(table->index_at(table->entry_address(1) + 1));
        EXPECT_FALSE(table->index_at(table->entry_address(kResources.size())));
        EXPECT_FALSE(table->index_at(bytes.data()));
    }
}

TEST(ResourceTable, AnyCutFindsNothing) {
    std::vector<std::byte> bytes = TableWriter::write(kResources);
    // The full table is 160 bytes and ends with the data "last", so even the longest cut, at 159,
    // takes a byte that an entry refers to.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(ResourceTable::parse(Bytes(bytes).first(length))) << "cut at " << length;
}

TEST(ResourceTable, MalformedFieldsFindNothing) {
    // This is byte 36. From there the type is at +0, the name at +4, the language at +8, the data
    // offset at +12 and the data size at +16.
    const size_t entry1 = 16 + 20;  // the second entry: integer type, string name
    // Version and count share the word at 4, version in the low half, so 0xFFFF0001 keeps version
    // 1 and claims 65535 entries. In the wrapping case the data offset is 148, and 148 +
    // 0xFFFFFFFF comes to 147 in 32 bits: a check on that sum would pass, so the parser must
    // compare without overflow.
    struct Case {
        const char* why;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"magic", 0, 0x53524544},
        {"version", 4, 0x00040002},  // version 2, count 4
        {"count beyond the bytes", 4, 0xFFFF0001},
        {"entry size below 20", 8, 19},
        {"entry size beyond the bytes", 8, 0x10000000},
        {"integer id of 17 bits", entry1, 0x10000},
        {"id neither integer nor string", entry1, 0x40000000},
        {"string beyond the bytes", entry1 + 4, 0x80000000 | 0x7FFFFFF0},
        // The high half of the first entry's name, 131, reads as a length of 0.
        {"string of length 0", entry1 + 4, 0x80000000 | 22},
        {"language of 17 bits", entry1 + 8, 0x10407},
        {"data beyond the bytes", entry1 + 12, 0xFFFFFF00},
        {"size beyond the bytes", entry1 + 16, 0x7FFFFFFF},
        {"offset plus size wraps", entry1 + 16, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // A fresh table for each case leaves the patched field as the sole reason for the refusal.
        std::vector<std::byte> bytes = TableWriter::write(kResources);
        TableWriter::set_u32(bytes, c.at, c.value);
        EXPECT_FALSE(ResourceTable::parse(bytes)) << c.why;
    }
}

TEST(ResourceTable, FindReportsWhatIsMissing) {
    std::vector<std::byte> bytes = TableWriter::write(kResources);
    auto table = ResourceTable::parse(bytes);
    ASSERT_TRUE(table);
    // The miss names the first level that fails, in the order type, name, language. Text matches
    // without regard to case, also beyond ASCII, but the text "131" is not the number 131.
    struct Case {
        ResourceId type;
        ResourceId name;
        std::optional<uint16_t> language;
        std::optional<size_t> index;
        Miss miss;
    } cases[] = {
        {ResourceId::of_text(u"wave"), ResourceId::of_number(131), std::nullopt, 0, Miss::kNone},
        {ResourceId::of_text(u"TYPE"), ResourceId::of_text(u"N\u00c4ME"), std::nullopt, 3,
         Miss::kNone},
        {ResourceId::of_number(10), ResourceId::of_text(u"greeting"), uint16_t{0}, 1, Miss::kNone},
        {ResourceId::of_text(u"131"), ResourceId::of_number(131), std::nullopt, std::nullopt,
         Miss::kType},
        {ResourceId::of_number(14), ResourceId::of_text(u"101"), std::nullopt, std::nullopt,
         Miss::kName},
        {ResourceId::of_number(14), ResourceId::of_number(101), uint16_t{1033}, std::nullopt,
         Miss::kLanguage},
    };
    for (const Case& c : cases) {
        auto found = table->find(c.type, c.name, c.language, 0);
        EXPECT_EQ(found.index, c.index) << ce::resources::describe_name(c.name);
        EXPECT_EQ(found.miss, c.miss) << ce::resources::describe_name(c.name);
    }
}

// The low ten bits of a language id are its primary language. For the user's 1031 that is 7, which
// 2055 and 3079 share and 1033 does not, so 2055 wins although 1033 is lower. In the last case
// nothing shares it, and the lowest id, 1033, is chosen.
TEST(ResourceTable, LanguagePreference) {
    struct Case {
        std::vector<uint16_t> languages;
        uint16_t user;
        uint16_t chosen;
    } cases[] = {
        {{1031, 0, 1033}, 1033, 0},        // neutral first
        {{1031, 1033}, 1033, 1033},        // then the user's
        {{2055, 1033, 3079}, 1031, 2055},  // then the user's primary language, lowest first
        {{1036, 1033, 1031}, 0, 1031},     // then the lowest
        {{1036, 1033}, 1031, 1033},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ce::resources::preferred_language(c.languages, c.user), c.chosen) << c.user;
}

// A run of notes as a PT_NOTE segment holds them.
std::vector<std::byte> note(std::string_view owner, uint32_t type, std::string_view desc,
                            size_t alignment) {
    std::vector<std::byte> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
    };
    auto bytes = [&](std::string_view s) {
        // Padding counts from the start of the note, header included: at alignment 8, "GNU" and
        // its NUL end at 12 + 4 = 16 and need none. A finished note is a multiple of the alignment
        // long, so notes can be joined end to end.
        for (char c : s) out.push_back(static_cast<std::byte>(c));
        while (out.size() % alignment) out.push_back(std::byte{0});
    };
    // The header sizes leave the padding out, and the owner's size counts its closing NUL:
    // "CeResources" gives 12.
    u32(static_cast<uint32_t>(owner.size() + 1)), u32(static_cast<uint32_t>(desc.size())),
        u32(type);
    bytes(std::string(owner) + '\0');
    bytes(desc);
    return out;
}

// Owner and type must both match exactly; an owner one letter longer or shorter is somebody else's
// note.
TEST(ResourceNote, FoundAmongOtherNotes) {
    struct Case {
        const char* why;
        std::vector<std::vector<std::byte>> notes;
        size_t alignment;
        std::optional<std::string> desc;
    } cases[] = {
        {"after another owner's note",
         {note("GNU", 3, "build-id-bytes", 4), note("CeResources", 0x43455201, "table", 4)},
         4,
         "table"},
        {"padded to 8",
         {note("GNU", 5, "abc", 8), note("CeResources", 0x43455201, "t8", 8)},
         8,
         "t8"},
        {"another type", {note("CeResources", 1, "table", 4)}, 4, std::nullopt},
        {"a longer owner", {note("CeResourcesX", 0x43455201, "table", 4)}, 4, std::nullopt},
        {"a shorter owner", {note("CeResource", 0x43455201, "table", 4)}, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::byte> segment;
        for (const auto& n : c.notes) segment.insert(segment.end(), n.begin(), n.end());
        auto desc = ce::resources::find_resource_note(segment, c.alignment);
        EXPECT_EQ(desc.has_value(), c.desc.has_value()) << c.why;
        // A difference in presence has been reported just above; this guard keeps the comparison
        // from reading an empty optional.
        if (desc && c.desc) {
            EXPECT_EQ(text(*desc), *c.desc) << c.why;
        }
    }
}

TEST(ResourceNote, CutNotesFindNothing) {
    std::vector<std::byte> segment = note("CeResources", 0x43455201, "table-bytes", 4);
    // Header 12, owner with its NUL 12, description 11: 35 bytes. The note is padded to 36, and
    // the loop stops short of 35 because a cut there loses padding alone.
    size_t desc_end = 12 + 12 + 11;
    for (size_t length = 0; length < desc_end; ++length)
        EXPECT_FALSE(ce::resources::find_resource_note(Bytes(segment).first(length), 4))
            << "cut at " << length;
    // A name size that runs past the segment.
    TableWriter::set_u32(segment, 0, 0xFFFFFFF0);
    EXPECT_FALSE(ce::resources::find_resource_note(segment, 4));
}

// A number too large for 16 bits is refused and does not become a name, while "#" without digits
// is an ordinary string. "ICON" turns into the number 3 only when a type is being read.
TEST(ResourceId, PeopleWriteNumbersNamesAndKnownTypes) {
    struct Case {
        const char* text;
        bool is_type;
        std::optional<ResourceId> id;
        const char* described;
    } cases[] = {
        {"131", false, ResourceId::of_number(131), "131"},
        {"#131", false, ResourceId::of_number(131), "131"},
        {"65535", false, ResourceId::of_number(65535), "65535"},
        {"65536", false, std::nullopt, nullptr},
        {"", false, std::nullopt, nullptr},
        {"ICON", true, ResourceId::of_number(3), "ICON"},
        {"GROUP_ICON", true, ResourceId::of_number(14), "GROUP_ICON"},
        {"ICON", false, ResourceId::of_text(u"ICON"), "ICON"},
        {"WAVE", true, ResourceId::of_text(u"WAVE"), "WAVE"},
        {"#", false, ResourceId::of_text(u"#"), "#"},
    };
    for (const Case& c : cases) {
        auto id = ce::resources::parse_id(c.text, c.is_type);
        ASSERT_EQ(id.has_value(), c.id.has_value()) << c.text;
        // Refused texts have a null description, so they must leave the loop before the
        // comparison.
        if (!id) continue;
        EXPECT_EQ(id->number, c.id->number) << c.text;
        EXPECT_EQ(id->text, c.id->text) << c.text;
        // Numbers are described without the "#", and known types by their names, so "#131" comes
        // back as "131".
        EXPECT_EQ(c.is_type ? ce::resources::describe_type(*id) : ce::resources::describe_name(*id),
                  c.described);
    }
    EXPECT_TRUE(ResourceId::of_text(u"\u00e4rger").matches(ResourceId::of_text(u"\u00c4RGER")));
    EXPECT_FALSE(ResourceId::of_text(u"131").matches(ResourceId::of_number(131)));
    EXPECT_FALSE(ResourceId::of_text(u"WAVE").matches(ResourceId::of_text(u"WAVES")));
}

}  // namespace
