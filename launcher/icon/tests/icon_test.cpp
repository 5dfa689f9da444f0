// The launcher's icon as the shell would read it from the launcher's file:
// an icon group whose directory names the icon images present beside it.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ce/testing/library.h"
#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"

namespace {

const std::string kLauncher = ce::testing::bin_dir() + "/launcher";
const std::string kLanguage = LAUNCHER_ICON_LANGUAGE;

ce::testing::RunResult ceres(std::vector<std::string> args) {
    args.insert(args.begin(), ce::testing::bin_dir() + "/ceres");
    return ce::testing::run(args);
}

// Reads a little-endian number of up to four bytes, starting from its highest byte: 2C 01 gives
// 0x01, then 0x012C, or 300. The cast to uint8_t keeps bytes from 0x80 up from being
// sign-extended, and at() throws on data that is too short.
uint32_t read_le(const std::string& bytes, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = width; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(bytes.at(at + i));
    return v;
}

// One entry of the group directory.
struct GroupEntry {
    uint32_t width, height, colours, planes, bits, bytes, id;
};

std::vector<GroupEntry> read_group(const std::string& group) {
    EXPECT_EQ(read_le(group, 0, 2), 0u) << "reserved";
    EXPECT_EQ(read_le(group, 2, 2), 1u) << "an icon group, not a cursor group";
    uint32_t count = read_le(group, 4, 2);
    // A 6-byte header, then 14 bytes for each entry, so two icons make 34 bytes.
    EXPECT_EQ(group.size(), 6 + 14 * count);
    std::vector<GroupEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        // The byte at offset 3 of an entry is reserved and is not read.
        size_t at = 6 + 14 * i;
        entries.push_back({read_le(group, at, 1), read_le(group, at + 1, 1),
                           read_le(group, at + 2, 1), read_le(group, at + 4, 2),
                           read_le(group, at + 6, 2), read_le(group, at + 8, 4),
                           read_le(group, at + 12, 2)});
    }
    return entries;
}

// The resources ceres lists: "TYPE ID" -> {language, size}.
std::multimap<std::string, std::pair<std::string, size_t>> listing() {
    ce::testing::RunResult r = ceres({kLauncher});
    EXPECT_EQ(r.status, 0) << r.err;
    std::multimap<std::string, std::pair<std::string, size_t>> out;
    std::istringstream lines(r.out);
    std::string header;
    // The first line holds column titles and must go before the rows are read.
    std::getline(lines, header);
    // Stops at the first row that lacks a field. The multimap keeps rows with the same type and
    // identifier apart, so the tests can count duplicates.
    for (std::string type, id, language, size; lines >> type >> id >> language >> size;)
        out.insert({type + " " + id, {language, std::stoul(size)}});
    return out;
}

std::string extract(const std::string& type, uint32_t id) {
    ce::testing::RunResult r = ceres({kLauncher, type, std::to_string(id), kLanguage});
    EXPECT_EQ(r.status, 0) << type << " " << id << ": " << r.err;
    return r.out;
}

TEST(LauncherIcon, GroupNamesTheIconsBesideIt) {
    auto resources = listing();
    // Must stop the test on failure, since the next line dereferences what find returns.
    ASSERT_EQ(resources.count("GROUP_ICON 101"), 1u);
    EXPECT_EQ(resources.find("GROUP_ICON 101")->second.first, kLanguage);

    std::string group = extract("GROUP_ICON", 101);
    EXPECT_EQ(group, ce::testing::read_file(LAUNCHER_ICON_GROUP)) << "the built group, unchanged";
    std::vector<GroupEntry> entries = read_group(group);
    ASSERT_EQ(entries.size(), 2u);
    std::multiset<uint32_t> sizes;
    for (const GroupEntry& e : entries) {
        sizes.insert(e.width);
        EXPECT_EQ(e.height, e.width);
        EXPECT_EQ(e.colours, 0u) << "0 stands for 256 colours";
        EXPECT_EQ(e.planes, 1u);
        EXPECT_EQ(e.bits, 8u);
        auto icon = resources.equal_range("ICON " + std::to_string(e.id));
        ASSERT_EQ(std::distance(icon.first, icon.second), 1) << "icon " << e.id;
        // The directory repeats each image's size in bytes, which has to equal the size of the
        // resource itself.
        EXPECT_EQ(icon.first->second, std::make_pair(kLanguage, size_t{e.bytes}))
            << "icon " << e.id;
    }
    // A multiset ignores the order of the entries but would still show the same size given twice.
    EXPECT_EQ(sizes, (std::multiset<uint32_t>{16, 32}));
}

TEST(LauncherIcon, ImagesAreMaskedDibsOf256Colours) {
    std::vector<GroupEntry> entries = read_group(extract("GROUP_ICON", 101));
    ASSERT_FALSE(entries.empty());
    for (const GroupEntry& e : entries) {
        SCOPED_TRACE("icon " + std::to_string(e.id));
        std::string dib = extract("ICON", e.id);
        // The size is settled before any field is read, so a cut image fails here and not inside
        // read_le.
        ASSERT_EQ(dib.size(), e.bytes);
        ASSERT_GE(dib.size(), 40u);
        EXPECT_EQ(read_le(dib, 0, 4), 40u) << "BITMAPINFOHEADER";
        EXPECT_EQ(read_le(dib, 4, 4), e.width);
        EXPECT_EQ(read_le(dib, 8, 4), 2 * e.height) << "colour bits and mask";
        EXPECT_EQ(read_le(dib, 12, 2), 1u);
        EXPECT_EQ(read_le(dib, 14, 2), 8u);
        EXPECT_EQ(read_le(dib, 16, 4), 0u) << "uncompressed";
        // For 8 bits per pixel, 0 means the full 256 colours as well.
        uint32_t used = read_le(dib, 32, 4);
        EXPECT_TRUE(used == 0 || used == 256) << used;

        // Rows are padded to 4 bytes. For the 16-pixel icon a colour row takes 16 bytes and a mask
        // row 4, so the colours start at 40 + 1024 = 1064, the mask at 1320, and the image ends at
        // 1384.
        const size_t palette = 40, colour_row = (e.width + 3) / 4 * 4;
        const size_t colour_bits = palette + 256 * 4, mask_row = (e.width + 31) / 32 * 4;
        const size_t mask = colour_bits + colour_row * e.height;
        ASSERT_EQ(dib.size(), mask + mask_row * e.height);
        size_t transparent = 0, drawn = 0;
        for (size_t y = 0; y < e.height; ++y) {
            for (size_t x = 0; x < e.width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is bit 0x20 of the row's second
                // byte. Both tables are stored bottom row first, so the same y names the same row
                // in each.
                bool clear = read_le(dib, mask + y * mask_row + x / 8, 1) & (0x80 >> (x % 8));
                uint32_t index = read_le(dib, colour_bits + y * colour_row + x, 1);
                // Takes blue, green and red together and leaves out the entry's fourth byte. The
                // order does not matter for a comparison with black.
                uint32_t colour = read_le(dib, palette + index * 4, 3);
                if (clear) {
                    ++transparent;
                    // Black colour bits under the mask leave the background as it is.
                    EXPECT_EQ(colour, 0u) << "pixel " << x << "," << y;
                } else {
                    ++drawn;
                }
            }
        }
        // For the 16-pixel icon 256 / 10 is 25, so at least 26 pixels must be drawn and at least
        // 26 left transparent.
        EXPECT_GT(drawn, e.width * e.height / 10) << "a picture, not an empty square";
        EXPECT_GT(transparent, e.width * e.height / 10) << "a shape, not a filled square";
    }
}

}  // namespace
