// Marking the current message read or unread, and deleting, copying and
// moving listed messages.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/mapicodes.h"
#include "ce/testing/temp_dir.h"
#include "mail_fixture.h"

namespace quillon_test {
namespace {

// Five messages told apart by subject, with the flags given.
Json inbox(const std::vector<int32_t>& flags = {0x11, 0x00, 0x01, 0x10, 0x20}) {
    Json messages = Json::array();
    for (size_t i = 0; i < flags.size(); ++i)
        messages.push_back(mail_message(
            {{tags::kSubject, "m" + std::to_string(i + 1)}, {tags::kFlags, flags[i]}}));
    return messages;
}

// The subjects of a folder's messages, in table order.
std::vector<std::string> subjects(const std::string& store, const std::string& folder) {
    std::vector<std::string> out;
    for (const Json& message : folder_messages(dump(store), folder))
        out.push_back(message["props"].value(tags::kSubject, "?"));
    return out;
}

using Strings = std::vector<std::string>;

class Actions : public ::testing::Test {
  protected:
    struct ReadCase {
        int32_t position;
        int32_t read;
        int32_t flags;  // afterwards
    };
    // Marks each case's message and checks the cache and the store.
    void mark(const Quillon& q, const std::vector<ReadCase>& cases);

    ce::testing::TempDir dir_;
    std::string store_ = build_store(dir_, mail_fixture(inbox()));
};

// Only the read bit changes, through the message's flags; the new value is
// cached at once and reaches the store.
TEST_F(Actions, TheReadFlagRoundTrip) {
    const std::vector<ReadCase> cases = {{1, 0, 0x10},  {2, 1, 0x01}, {2, 7, 0x01}, {3, 0, 0x00},
                                         {4, -1, 0x11}, {5, 1, 0x21}, {5, 0, 0x20}};
    {
        LoggedOn on(store_);
        mark(on.q, cases);
    }
    Quillon fresh(store_);
    fresh.SetFilterFlags(1);
    ASSERT_EQ(fresh.MailLogin(), 1);
    EXPECT_EQ(fresh.listed_count(), 2) << "messages 2 and 4 are the ones marked read now";
}

void Actions::mark(const Quillon& q, const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE("message " + std::to_string(c.position) + ", read " + std::to_string(c.read));
        ASSERT_EQ(q.FindMessage(c.position), 1);
        Trace trace(dir_);
        EXPECT_EQ(q.SetReadFlag(c.read), 1);
        EXPECT_EQ(trace.count("IMessage::SetProps"), 1);
        EXPECT_EQ(trace.count("IMessage::SaveChanges"), 0);
        const size_t marked = trace.size();
        EXPECT_EQ(q.GetFieldValue(u"Flags").text, u16(std::to_string(c.flags)));
        EXPECT_EQ(trace.count("IMAPISession::OpenEntry", marked), 0);
        const Json stored = folder_messages(dump(store_), "Inbox")[c.position - 1]["props"];
        EXPECT_EQ(stored[tags::kFlags], c.flags);
    }
}

// Not logged on, nothing open, no flags to read: nothing is written and the
// mark fails.
TEST_F(Actions, TheReadFlagNeedsAnOpenMessageWithFlags) {
    store_ = build_store(dir_,
                         mail_fixture(Json::array({mail_message({{tags::kSubject, "bare"}}),
                                                   mail_message({{tags::kFlags, 0}})})),
                         "bare.db");
    Trace trace(dir_);
    {
        Quillon q(store_);
        ASSERT_EQ(q.MailLogin(), 1);
        EXPECT_EQ(q.SetReadFlag(1), 0) << "no message listed yet";
        q.SetFilterFlags(4095);
        ASSERT_EQ(q.GetFirstMessage(), 1);
        ASSERT_EQ(q.MailLogout(), 1);
        EXPECT_EQ(q.SetReadFlag(1), 0) << "logged off";
    }
    LoggedOn on(store_);
    EXPECT_EQ(on.q.SetReadFlag(1), 0) << "a message without flags";
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"bare");
    {
        ASSERT_EQ(on.q.FindMessage(2), 1);
        FaultPlan fault("IMessage::GetProps#7=0x80040115");
        EXPECT_EQ(on.q.SetReadFlag(1), 0) << "flags that cannot be read again";
    }
    EXPECT_EQ(trace.count("IMessage::SetProps"), 0);
    const Json stored = folder_messages(dump(store_), "Inbox");
    EXPECT_FALSE(stored[0]["props"].contains(tags::kFlags));
    EXPECT_EQ(stored[1]["props"][tags::kFlags], 0);
}

// Positions name the list taken by QN_GetFirstMessage: one outside it, or
// no current folder, fails without a call.
TEST_F(Actions, PositionsOutsideTheListFailWithoutACall) {
    LoggedOn on(store_);
    const std::vector<std::function<int32_t(int32_t)>> actions = {
        [&](int32_t p) { return on.q.DeleteMessage(p); },
        [&](int32_t p) { return on.q.CopyMessage(p, u"Sent"); },
        [&](int32_t p) { return on.q.MoveMessage(p, u"Sent"); },
    };
    Trace trace(dir_);
    for (const auto& action : actions) {
        for (int32_t position : {0, -1, 6, 1000}) EXPECT_EQ(action(position), 0) << position;
    }
    ASSERT_EQ(on.q.OpenMessageStore(u"no such store"), 0);
    const size_t without_folder = trace.size();
    for (const auto& action : actions) EXPECT_EQ(action(1), 0);
    EXPECT_EQ(trace.count_prefix("IMAPIFolder::"), 0);
    EXPECT_EQ(trace.count_prefix("IMsgStore::", without_folder), 0);
    EXPECT_EQ(subjects(store_, "Inbox"), (Strings{"m1", "m2", "m3", "m4", "m5"}));
}

// The list and the cursor stay as they were: a deleted or moved message
// keeps its position until the next QN_GetFirstMessage.
TEST_F(Actions, DeleteCopyAndMoveLeaveTheListAlone) {
    LoggedOn on(store_);
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"m1");
    ASSERT_EQ(on.q.FindMessage(3), 1);
    EXPECT_EQ(on.q.DeleteMessage(2), 1);
    EXPECT_EQ(on.q.CopyMessage(4, u"Sent"), 1);
    EXPECT_EQ(on.q.MoveMessage(5, u"Deleted"), 1);
    EXPECT_EQ(on.q.GetFieldValue(u"ID").text, u"3");
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"m3");
    EXPECT_EQ(on.q.FindMessage(2), 1);
    EXPECT_EQ(on.q.remaining(), 3) << "positions 3, 4 and 5 follow";

    EXPECT_EQ(subjects(store_, "Inbox"), (Strings{"m1", "m3", "m4"}));
    EXPECT_EQ(subjects(store_, "Sent"), (Strings{"m4"}));
    EXPECT_EQ(subjects(store_, "Deleted"), (Strings{"m5"}));
    EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, S_OK));

    EXPECT_EQ(on.q.listed_count(), 3) << "the next listing reads the folder again";
}

// Only the five folder names, compared exactly; an unknown name fails
// without a call and leaves LastResult.
TEST_F(Actions, CopyAndMoveTakeTheFiveFolderNames) {
    struct Case {
        const char16_t* folder;
        std::string in;  // the folder that receives the copy; "" for none
    };
    const Case cases[] = {{u"Inbox", "Inbox"},
                          {u"Outbox", "Outbox"},
                          {u"Drafts", "Drafts"},
                          {u"Sent", "Sent"},
                          {u"Deleted", "Deleted"},
                          {u"inbox", ""},
                          {u"Sent Items", ""},
                          {u"", ""},
                          {nullptr, ""}};
    LoggedOn on(store_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder ? narrow(c.folder) : "NULL");
        const std::vector<std::string> before = subjects(store_, c.in.empty() ? "Sent" : c.in);
        Trace trace(dir_);
        EXPECT_EQ(on.q.CopyMessage(1, c.folder), c.in.empty() ? 0 : 1);
        if (c.in.empty()) {
            EXPECT_EQ(trace.count_prefix("IM"), 0);
            EXPECT_EQ(subjects(store_, "Sent"), before);
        } else {
            std::vector<std::string> after = before;
            after.push_back("m1");
            EXPECT_EQ(subjects(store_, c.in), after);
        }
    }
}

// A failure of the store is the result: 0, and LastResult tells why.
TEST_F(Actions, FailuresOfTheStoreAreRecorded) {
    struct Case {
        const char* plan;
        std::function<int32_t(const Quillon&)> action;
        int32_t recorded;
    };
    const std::vector<Case> cases = {
        {"IMAPIFolder::DeleteMessages#1=0x8004010F",
         [](const Quillon& q) { return q.DeleteMessage(1); }, MAPI_E_NOT_FOUND},
        {"IMAPIFolder::CopyMessages#1=0x80040116",
         [](const Quillon& q) { return q.CopyMessage(1, u"Sent"); }, MAPI_E_DISK_ERROR},
        {"IMAPIFolder::CopyMessages#1=0x80040116",
         [](const Quillon& q) { return q.MoveMessage(1, u"Sent"); }, MAPI_E_DISK_ERROR},
        {"IMsgStore::OpenEntry#1=0x8004010F",
         [](const Quillon& q) { return q.MoveMessage(1, u"Deleted"); }, MAPI_E_NOT_FOUND},
        {"IMsgStore::GetProps#1=0x80040115",
         [](const Quillon& q) { return q.CopyMessage(1, u"Outbox"); }, MAPI_E_NETWORK_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        LoggedOn on(store_);
        {
            FaultPlan fault(c.plan);
            EXPECT_EQ(c.action(on.q), 0);
        }
        EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, c.recorded));
        EXPECT_EQ(subjects(store_, "Inbox"), (Strings{"m1", "m2", "m3", "m4", "m5"}));
        EXPECT_EQ(subjects(store_, "Sent"), Strings{});
    }
}

}  // namespace
}  // namespace quillon_test
