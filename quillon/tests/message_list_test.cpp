// The message list of the current folder, its filter and its cursor.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/mapicodes.h"
#include "ce/testing/temp_dir.h"
#include "quillon_library.h"
#include "standard_store.h"

namespace quillon_test {
namespace {

// One folder, the Inbox, with messages of these flags.
std::string inbox_fixture(const std::vector<uint32_t>& flags) {
    // The store property with this tag names the Inbox, which makes it the current folder after
    // logging on.
    return fixture_json(
        {store_json("Device", true, {folder_json("Inbox", flags)}, {{"0x81060102", "Inbox"}})});
}

class MessageList : public ::testing::Test {
  protected:
    // A failed ASSERT here returns only from this helper; the calling test runs on. Setting the
    // filter builds no list, so the tests still call GetFirstMessage() or listed_count().
    static void log_on(const Quillon& q, int32_t filter) {
        ASSERT_EQ(q.MailLogin(), 1);
        ASSERT_EQ(q.SetFilterFlags(filter), filter);
    }
    ce::testing::TempDir dir_;
};

// 4095 takes every message, flags 0 included; any other mask takes the
// messages that share a bit with it; 0 takes none.
TEST_F(MessageList, FilterFlagsChooseTheMessages) {
    const std::vector<uint32_t> flags = {0x00, 0x01, 0x08, 0x11, 0x20, 0x00, 0x400, 0xFFF};
    const std::string store = build_store(dir_, inbox_fixture(flags));
    // -1 has every bit set but is not 4095, so it misses the two messages with flags 0 and takes 6
    // of the 8. 4094 also misses 0x01 and takes 5. 0x29 takes 0x01, 0x08, 0x11, 0x20 and 0xFFF.
    // 0x1000 lies above all the flags and takes none.
    const int32_t filters[] = {0, 4095, 1, 0x10, 0x08, 0x29, 0x400, 0x1000, -1, 4094, 4096};
    for (int32_t filter : filters) {
        SCOPED_TRACE("filter " + std::to_string(filter));
        int32_t expected = 0;
        for (uint32_t f : flags)
            expected += filter == 4095 || (f & static_cast<uint32_t>(filter)) != 0;
        Quillon q(store);
        log_on(q, filter);
        EXPECT_EQ(q.GetFirstMessage(), expected > 0 ? 1 : 0);
        // GetFirstMessage() already stands on position 1, so remaining() is one less than the
        // list's length. For an empty list it must be 0, which makes the sum 1.
        EXPECT_EQ(1 + q.remaining(), expected > 0 ? expected : 1);
        EXPECT_EQ(q.GetMailErrorDescription().text, describe(store, S_OK))
            << "the folder was read without error";
    }
}

// A list left empty by the filter is not an error, so LastResult stays S_OK. A new filter shows
// its effect at the next GetFirstMessage().
TEST_F(MessageList, FilterZeroBeforeAnySetting) {
    const std::string store = build_store(dir_, inbox_fixture({0x01, 0x00}));
    Quillon q(store);
    ASSERT_EQ(q.MailLogin(), 1);
    EXPECT_EQ(q.GetFirstMessage(), 0);
    EXPECT_EQ(q.GetMailErrorDescription().text, describe(store, S_OK));
    EXPECT_EQ(q.SetFilterFlags(4095), 4095);
    EXPECT_EQ(q.GetFirstMessage(), 1);
}

TEST_F(MessageList, CursorWalksAndStartsOver) {
    const std::string store = build_store(dir_, inbox_fixture({1, 2, 4}));
    Quillon q(store);
    log_on(q, 4095);
    EXPECT_EQ(q.GetNextMessage(), 0) << "no list yet";
    EXPECT_EQ(q.GetNextMessage(), 0);
    EXPECT_EQ(q.GetFirstMessage(), 1);
    // Starts from position 1. Passing the end gives 0 once, and the call after that is back at 1.
    const int32_t walk[] = {2, 3, 0, 1, 2, 3, 0};
    for (int32_t expected : walk) EXPECT_EQ(q.GetNextMessage(), expected);
}

TEST_F(MessageList, FindMessageBounds) {
    const std::vector<uint32_t> flags = {1, 2, 4};
    const auto count = static_cast<int32_t>(flags.size());
    const std::string store = build_store(dir_, inbox_fixture(flags));
    struct Case {
        int32_t position;
        int32_t result;
        int32_t next;  // what QN_GetNextMessage gives afterwards
    };
    // A position outside 1 to 3 is refused and also puts the cursor back before the first message,
    // so the next step gives 1. Finding the last message succeeds, and the next step then passes
    // the end and gives 0.
    const Case cases[] = {
        {1, 1, 2},  {count, 1, 0},     {count + 1, 0, 1}, {0, 0, 1},
        {-1, 0, 1}, {INT32_MIN, 0, 1}, {INT32_MAX, 0, 1},
    };
    Quillon q(store);
    log_on(q, 4095);
    ASSERT_EQ(q.GetFirstMessage(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        // Starts each case from position 2, so a cursor that a refused position left alone would
        // show up as 3 instead of 1.
        ASSERT_EQ(q.FindMessage(2), 1);
        EXPECT_EQ(q.FindMessage(c.position), c.result);
        EXPECT_EQ(q.GetNextMessage(), c.next);
    }
}

// The list is a snapshot: choosing another folder leaves it, the next
// QN_GetFirstMessage replaces it.
TEST_F(MessageList, TheListIsASnapshotOfItsFolder) {
    const std::string store = build_store(dir_, standard_fixture());
    Quillon q(store);
    log_on(q, 4095);
    ASSERT_EQ(q.GetFirstMessage(), 1);
    ASSERT_EQ(q.OpenFolder(u"Outbox"), 1);
    // The current folder is now the Outbox, yet the cursor still runs over the Inbox messages
    // gathered before.
    EXPECT_EQ(1 + q.remaining(), device_count(u"Inbox"));
    EXPECT_EQ(q.FindMessage(device_count(u"Inbox")), 1);
    EXPECT_EQ(q.FindMessage(device_count(u"Inbox") + 1), 0);
    EXPECT_EQ(q.listed_count(), device_count(u"Outbox"));
    EXPECT_EQ(q.listed_count(), device_count(u"Outbox")) << "listing again gives the same list";
}

// A failure while the list is built: the list keeps what was gathered,
// CurrentIndex is 0 and LastResult holds the failure.
TEST_F(MessageList, FailuresWhileListing) {
    const std::vector<uint32_t> flags = {1, 1, 1, 1, 1};
    const std::string store = build_store(dir_, inbox_fixture(flags));
    struct Case {
        const char* plan;
        int32_t kept;  // entries gathered before the failure
        int32_t last_result;
    };
    // Rows are gathered one per QueryRows call, so a failure at call n keeps n - 1 entries: call 3
    // keeps 2. The last code is a warning without the failure bit, and it must stop the listing
    // just the same.
    const Case cases[] = {
        {"IMAPIFolder::GetContentsTable#1=0x8004010F", 0, MAPI_E_NOT_FOUND},
        {"IMAPITable::SetColumns#1=0x80040118", 0, MAPI_E_BAD_COLUMN},
        {"IMAPITable::QueryRows#1=0x80004005", 0, MAPI_E_CALL_FAILED},
        {"IMAPITable::QueryRows#3=0x80004005", 2, MAPI_E_CALL_FAILED},
        {"IMAPITable::QueryRows#5=0x8004010B", 4, MAPI_E_BUSY},
        {"IMAPITable::QueryRows#4=0x00040380", 3, MAPI_W_ERRORS_RETURNED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        Quillon q(store);
        log_on(q, 4095);
        // Fills the list with all 5 messages first, so that entries left over from it would show
        // in the counts below.
        ASSERT_EQ(q.listed_count(), static_cast<int32_t>(flags.size()));
        {
            // The plan covers only the second listing. Its call numbers must count from here,
            // since the listing above has already made the same calls.
            FaultPlan plan(c.plan);
            EXPECT_EQ(q.GetFirstMessage(), 0);
        }
        EXPECT_EQ(q.GetMailErrorDescription().text, describe(store, c.last_result));
        // With CurrentIndex at 0 the first step goes to position 1, so remaining() counts every
        // entry kept, not one less.
        EXPECT_EQ(q.remaining(), c.kept) << "the walk starts at position 1 of what was kept";
        // With nothing kept this asks for position 0, which is refused like any other position
        // outside the list.
        EXPECT_EQ(q.FindMessage(c.kept), c.kept > 0 ? 1 : 0);
        EXPECT_EQ(q.FindMessage(c.kept + 1), 0);
    }
}

// Without a current folder the list is emptied and nothing is asked of the
// messaging system.
TEST_F(MessageList, NoCurrentFolder) {
    const std::string store = build_store(dir_, standard_fixture());
    Quillon q(store);
    log_on(q, 4095);
    ASSERT_EQ(q.GetFirstMessage(), 1);
    // Failing to open a store leaves no current folder, although the list from before is still
    // there until GetFirstMessage() runs.
    ASSERT_EQ(q.OpenMessageStore(u"Nowhere"), 0);
    ASSERT_NE(q.GetStoreName(0).text, u"");  // LastResult is now 0
    // Starts after the set-up, so only the folder calls of the next GetFirstMessage() could be
    // counted.
    Trace trace(dir_);
    EXPECT_EQ(q.GetFirstMessage(), 0);
    EXPECT_EQ(trace.count_prefix("IMAPIFolder::"), 0);
    EXPECT_EQ(q.GetMailErrorDescription().text, describe(store, S_OK)) << "LastResult unchanged";
    EXPECT_EQ(q.GetNextMessage(), 0) << "the old list was emptied";
}

// An empty folder gives the same 0 as a failed listing; only LastResult, here S_OK, tells them
// apart.
TEST_F(MessageList, EmptyFolder) {
    const std::string store = build_store(dir_, inbox_fixture({}));
    Quillon q(store);
    log_on(q, 4095);
    EXPECT_EQ(q.GetFirstMessage(), 0);
    EXPECT_EQ(q.GetNextMessage(), 0);
    EXPECT_EQ(q.GetMailErrorDescription().text, describe(store, S_OK));
}

}  // namespace
}  // namespace quillon_test
