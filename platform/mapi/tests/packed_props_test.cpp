// Recipients' properties packed into one value: what is packed reads back
// the same, and a damaged value is refused, never read past its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/failure.h"
#include "store/packed_props.h"

namespace {

using ce::mapi::store::Prop;

// put_prop keeps the list ordered by identifier and holds one entry per identifier. Five
// properties go in out of order, one is replaced and one removed, which leaves the four in `tags`.
TEST(PackedProps, ReadBackInOrderOfIdentifier) {
    std::vector<Prop> props;
    // The explicit length keeps the zero bytes; built from the bare literal, the string would end
    // after "a".
    put_prop(props, {PR_EMAIL_ADDRESS_W, 0, std::string("a\0@\0", 4)});
    put_prop(props, {PR_RECIPIENT_TYPE, 3, {}});
    // 70000 bytes is more than a 16-bit count can hold, so a shortened length would show.
    put_prop(props, {PR_ENTRYID, 0, std::string(70000, '\xfe')});
    put_prop(props, {PR_MESSAGE_DELIVERY_TIME, -2, {}});
    put_prop(props, {PR_DISPLAY_NAME_W, 0, {}});
    // Same identifier as the recipient type but another type: it takes the place of the number 3
    // instead of standing beside it.
    put_prop(props, {PROP_TAG(PT_BINARY, PROP_ID(PR_RECIPIENT_TYPE)), 0, "replaced"});
    EXPECT_TRUE(remove_prop(props, PR_MESSAGE_DELIVERY_TIME));
    // The second removal finds nothing and says so.
    EXPECT_FALSE(remove_prop(props, PR_MESSAGE_DELIVERY_TIME));

    const std::vector<Prop> read = ce::mapi::store::unpack(ce::mapi::store::pack(props));
    const std::vector<ULONG> tags = {PROP_TAG(PT_BINARY, PROP_ID(PR_RECIPIENT_TYPE)), PR_ENTRYID,
                                     PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_W};
    ASSERT_EQ(read.size(), tags.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].tag, tags[i]) << i;
        EXPECT_EQ(read[i].number, props[i].number) << i;
        EXPECT_EQ(read[i].bytes, props[i].bytes) << i;
    }
    // An empty value is valid and means no properties; it is not treated as damaged.
    EXPECT_TRUE(ce::mapi::store::unpack("").empty());

    // The same values given at once, in any order, end as put one by one.
    std::vector<Prop> at_once = {
        {PR_DISPLAY_NAME_W, 0, {}},
        {PR_RECIPIENT_TYPE, 3, {}},
        {PR_EMAIL_ADDRESS_W, 0, std::string("a\0@\0", 4)},
        {PR_ENTRYID, 0, std::string(70000, '\xfe')},
        {PROP_TAG(PT_BINARY, PROP_ID(PR_RECIPIENT_TYPE)), 0, "replaced"},
    };
    // Sorts by identifier and drops the duplicate, the later entry winning: the number 3 for the
    // recipient type gives way to "replaced", and five entries become four.
    ce::mapi::store::order_props(at_once);
    ASSERT_EQ(at_once.size(), props.size());
    for (size_t i = 0; i < props.size(); ++i) {
        EXPECT_EQ(at_once[i].tag, props[i].tag) << i;
        EXPECT_EQ(at_once[i].number, props[i].number) << i;
        EXPECT_EQ(at_once[i].bytes, props[i].bytes) << i;
    }
}

TEST(PackedProps, ADamagedValueIsRefused) {
    // The cases below cut at offsets of this layout. The first property is a 4-byte tag and an
    // 8-byte number, 12 bytes in all; the second has its tag at 12, its count at 16 and then its
    // bytes.
    const std::string good = ce::mapi::store::pack(
        std::vector<Prop>{{PR_RECIPIENT_TYPE, 1, {}}, {PR_DISPLAY_NAME_W, 0, "ab"}});
    // The last two cases are made of whole entries that are sound one by one; just their order or
    // repetition is wrong. Swapping the parts at offset 12 puts the display name before the
    // recipient type.
    const struct {
        const char* what;
        std::string packed;
    } cases[] = {
        {"cut in a tag", good.substr(0, 2)},
        {"cut in a number", good.substr(0, 6)},
        {"cut in a count", good.substr(0, 14)},
        {"cut in the bytes", good.substr(0, good.size() - 1)},
        {"a count past the end", good.substr(0, 16) + std::string("\xff\xff\xff\xff", 4)},
        {"a type not kept", std::string("\x05\x00\x01\x30", 4) + std::string(8, '\0')},
        {"identifiers out of order", good.substr(12) + good.substr(0, 12)},
        {"an identifier twice", good.substr(0, 12) + good.substr(0, 12)},
    };
    for (const auto& c : cases) {
        try {
            ce::mapi::store::unpack(c.packed);
            // Reached when unpack returns normally, which is the failure here. The loop goes on,
            // so one run reports all such cases by name.
            ADD_FAILURE() << c.what << ": read";
        } catch (const ce::mapi::store::Failure& failure) {
            EXPECT_EQ(failure.code(), MAPI_E_CORRUPT_DATA) << c.what;
        }
    }
}

}  // namespace
