// StoreFile::add_props, the writer of new objects' properties in rows of
// several at a time: what it writes reads back as set_prop's values do, and a
// call is written whole or not at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ce/testing/temp_dir.h"
#include "store/default_store.h"
#include "store/failure.h"
#include "store/schema.h"
#include "store/store_file.h"

namespace {

namespace store = ce::mapi::store;
using store::Kind;
using store::NewProp;
using store::ObjectKey;

class StoreNewProps : public ::testing::Test {
  protected:
    void SetUp() override {
        store::StoreFile::create(dir_.file("store.db"), store::fill_default_store);
        file_ = store::StoreFile::open(dir_.file("store.db"));
        store_ = file_->default_store();
        message_ = {Kind::Message, file_->create_message(file_->top_folder(store_)), store_};
        attachment_ = {Kind::Attachment, file_->add_attachment(message_.id), store_};
    }

    // The value as a fresh read gives it; a number's bytes are empty.
    store::Prop read(const ObjectKey& key, ULONG tag) {
        store::Prop prop;
        EXPECT_EQ(file_->get_prop(key, tag, prop, UINT64_MAX), store::Lookup::Found)
            << std::hex << tag;
        return prop;
    }

    ce::testing::TempDir dir_;
    std::shared_ptr<store::StoreFile> file_;
    int64_t store_ = 0;
    ObjectKey message_{};
    ObjectKey attachment_{};
};

// More rows than one statement takes, on two objects, with the sizes around
// the limit of a value kept in its row and one value of several pieces.
TEST_F(StoreNewProps, EveryRowReadsBackAsWritten) {
    const std::vector<std::string> sizes = {
        std::string(),
        std::string("\x00\xff", 2),
        std::string(store::kInlineValueSize, 'a'),
        std::string(store::kInlineValueSize + 1, 'b'),
        std::string(2 * store::kChunkSize + 7, 'c'),
    };
    std::vector<NewProp> rows;
    for (ULONG id = 0x6600; id < 0x6628; ++id) {
        const ObjectKey& owner = id % 2 ? attachment_ : message_;
        if (id % 3 == 0)
            rows.push_back({owner, PROP_TAG(PT_LONG, id), -static_cast<int64_t>(id), {}});
        else
            rows.push_back({owner, PROP_TAG(PT_BINARY, id), 0, sizes[id % sizes.size()]});
    }
    rows.push_back({message_, PR_MESSAGE_DELIVERY_TIME, 0x01C1FD7A89ABCDEF, {}});
    file_->add_props(rows);

    for (const NewProp& row : rows) {
        const store::Prop prop = read(row.owner, row.tag);
        EXPECT_EQ(prop.tag, row.tag);
        EXPECT_EQ(prop.number, row.number) << std::hex << row.tag;
        EXPECT_EQ(prop.bytes, row.bytes) << std::hex << row.tag;
    }
    EXPECT_EQ(file_->prop_tags(attachment_).size(), 20u);
}

// A row the table refuses (a property the object already has), in the
// second statement of the call, leaves out the rows of the first one too;
// so does a type the store does not keep, before anything is written.
TEST_F(StoreNewProps, ACallIsWrittenWholeOrNotAtAll) {
    const std::string large(store::kInlineValueSize + 1, 'x');
    std::vector<NewProp> rows;
    for (ULONG id = 0x6600; id < 0x6630; ++id)
        rows.push_back({message_, PROP_TAG(PT_BINARY, id), 0, large});
    rows.push_back({message_, PROP_TAG(PT_LONG, 0x6600), 1, {}});
    EXPECT_THROW(file_->add_props(rows), store::Failure);
    EXPECT_TRUE(file_->prop_tags(message_).empty());

    const NewProp odd[] = {{message_, PR_SUBJECT_W, 0, std::string_view("s\0", 2)},
                           {message_, PROP_TAG(PT_DOUBLE, 0x6601), 0, {}}};
    try {
        file_->add_props(odd);
        ADD_FAILURE() << "a double was kept";
    } catch (const store::Failure& failure) {
        EXPECT_EQ(failure.code(), MAPI_E_INVALID_TYPE);
    }
    EXPECT_TRUE(file_->prop_tags(message_).empty());
}

// A large value's id is never one that another value had, even when that
// value, the newest, is gone.
TEST_F(StoreNewProps, LargeValuesTakeIdsNeverUsedBefore) {
    const std::string large(store::kInlineValueSize + 1, 'x');
    file_->set_prop(message_, store::Prop{PR_BODY_W, 0, large});
    const int64_t gone = file_->find_value(message_, PR_BODY_W)->big;
    file_->delete_prop(message_, PR_BODY_W);

    const NewProp rows[] = {{message_, PR_BODY_W, 0, large}, {attachment_, PR_BODY_W, 0, large}};
    file_->add_props(rows);
    const int64_t first = file_->find_value(message_, PR_BODY_W)->big;
    EXPECT_GT(first, gone);
    EXPECT_EQ(file_->find_value(attachment_, PR_BODY_W)->big, first + 1);
    EXPECT_EQ(read(attachment_, PR_BODY_W).bytes, large);
}

}  // namespace
