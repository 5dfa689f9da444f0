// The entry-identifier list on its own: order, copies, growth by exactly
// one entry, and failed appends.
#include "../entry_id_list.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/testing/temp_dir.h"
#include "quillon_library.h"

namespace quillon_test {
namespace {

using quillon::EntryIdList;

// The result points into the caller's string rather than copying it, so that string must outlive
// the SBinary and keep its storage. The non-const reference keeps temporaries out.
SBinary binary(std::string& bytes) {
    return SBinary{static_cast<ULONG>(bytes.size()), reinterpret_cast<LPBYTE>(bytes.data())};
}

std::string bytes_at(const EntryIdList& list, int32_t position) {
    const SBinary* entry = list.at(position);
    if (!entry) return "<none>";
    return std::string(reinterpret_cast<const char*>(entry->lpb), entry->cb);
}

class EntryIds : public ::testing::Test {
  protected:
    // Lists are locals of the test bodies, so they are destroyed before TearDown and their MAPI
    // buffers live entirely between initialize and uninitialize.
    void SetUp() override { ASSERT_EQ(MAPIInitialize(nullptr), S_OK); }
    void TearDown() override { MAPIUninitialize(); }
    ce::testing::TempDir dir_;
};

TEST_F(EntryIds, AppendKeepsOrderAndCopiesTheBytes) {
    // The explicit length 3 is needed because the second id starts with a zero byte, where a plain
    // literal would end.
    std::vector<std::string> ids = {"first", std::string("\0\1\2", 3), "third entry"};
    EntryIdList list;
    for (std::string& id : ids) ASSERT_EQ(list.append(binary(id)), S_OK);
    const std::vector<std::string> appended = ids;
    for (std::string& id : ids) id.assign(id.size(), 'x');  // the list holds copies
    ASSERT_EQ(list.count(), 3);
    for (int32_t p = 1; p <= 3; ++p)
        EXPECT_EQ(bytes_at(list, p), appended[p - 1]) << "position " << p;
    // Positions run from 1 to count, so 0 and 4 are the nearest misses; the extremes catch
    // arithmetic that wraps.
    for (int32_t p : {0, -1, 4, INT32_MIN, INT32_MAX})
        EXPECT_EQ(list.at(p), nullptr) << "position " << p;

    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.at(1), nullptr);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    std::string again = "again";
    ASSERT_EQ(list.append(binary(again)), S_OK);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(bytes_at(list, 1), "again");
}

// Each append allocates an array of exactly count + 1 entries, then the
// entry's bytes.
TEST_F(EntryIds, TheArrayGrowsByOneEntryPerAppend) {
    EntryIdList list;
    Trace trace(dir_);
    std::string id = "abcdefg";
    for (int i = 0; i < 4; ++i) ASSERT_EQ(list.append(binary(id)), S_OK);
    std::vector<std::string> sizes;
    for (const std::string& line : trace.lines()) {
        if (line.find(call_field("MAPIAllocateBuffer")) == std::string::npos) continue;
        const size_t at = line.find("\"size\": ");
        // The key with its quotes, colon and space is 8 characters long, and the number ends at a
        // comma or brace: "size": 7} gives "7".
        sizes.push_back(line.substr(at + 8, line.find_first_of(",}", at) - at - 8));
    }
    std::vector<std::string> expected;
    // For the 7-byte id this expects 1, 2, 3 and 4 times sizeof(SBinary), each followed by 7, so
    // the order within an append is checked too.
    for (size_t n = 1; n <= 4; ++n) {
        expected.push_back(std::to_string(n * sizeof(SBinary)));
        expected.push_back(std::to_string(id.size()));
    }
    EXPECT_EQ(sizes, expected);
}

// A failed allocation, of the array or of the bytes, leaves the list as it
// was and gives the allocation's result.
TEST_F(EntryIds, FailedAppendKeepsTheList) {
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "array" : "bytes");
        EntryIdList list;
        std::string a = "one", b = "two", c = "three";
        ASSERT_EQ(list.append(binary(a)), S_OK);
        ASSERT_EQ(list.append(binary(b)), S_OK);
        {
            // The plan starts after two good appends, so call 1 is the third append's array and
            // call 2 its bytes. It ends with this block, letting the later retry succeed.
            FaultPlan plan("MAPIAllocateBuffer#" + std::to_string(failing) + "=0x8007000E");
            EXPECT_EQ(list.append(binary(c)), MAPI_E_NOT_ENOUGH_MEMORY);
        }
        EXPECT_EQ(list.count(), 2);
        EXPECT_EQ(bytes_at(list, 1), "one");
        EXPECT_EQ(bytes_at(list, 2), "two");
        EXPECT_EQ(list.at(3), nullptr);
        ASSERT_EQ(list.append(binary(c)), S_OK);
        EXPECT_EQ(bytes_at(list, 3), "three");
    }
}

}  // namespace
}  // namespace quillon_test
