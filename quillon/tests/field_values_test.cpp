// The fields of the current message: what each gives, its fallbacks, and
// when the message is opened.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/mapicodes.h"
#include "ce/testing/temp_dir.h"
#include "mail_fixture.h"

namespace quillon_test {
namespace {

// The Inbox of these tests, in list order.
Json inbox() {
    return Json::array({
        // 1: every property, recipients of every kind in a mixed order.
        mail_message(
            {{tags::kSenderAddress, "ann@example.org"},
             {tags::kSenderName, "Ann Example"},
             {tags::kDeliveryTime, "2002-05-17T09:30:00Z"},
             {tags::kSubject, "Quarterly figures"},
             {tags::kHasAttach, true},
             {tags::kFlags, 0x11}},
            Json::array({recipient(1, "a@x.org"), recipient(2, "c@x.org"), recipient(1, "b@x.org"),
                         recipient(3, "d@x.org"), recipient(1, ""), recipient(0, "orig@x.org"),
                         recipient(2, "e@x.org")})),
        // 2: sent by the user, with sender properties all the same.
        mail_message({{tags::kSenderAddress, "me@example.org"},
                      {tags::kSenderName, "Me"},
                      {tags::kSubject, "Sent by me"},
                      {tags::kHasAttach, false},
                      {tags::kFlags, 0x21}},
                     Json::array({recipient(2, "only-cc@x.org")})),
        // 3: no property at all.
        mail_message(Json::object()),
        // 4: flags 0 and a subject alone.
        mail_message({{tags::kSubject, "Last one"}, {tags::kFlags, 0}}),
    });
}

// Calls into the messaging system from trace line `from` on.
int messaging_calls(const Trace& trace, size_t from) {
    return trace.count_prefix("IM", from) + trace.count_prefix("IStream", from) +
           trace.count_prefix("MAPI", from);
}

class FieldValues : public ::testing::Test {
  protected:
    ce::testing::TempDir dir_;
    std::string store_ = build_store(dir_, mail_fixture(inbox()));
};

TEST_F(FieldValues, EveryFieldOfEveryKindOfMessage) {
    struct Case {
        int32_t position;
        const char16_t* field;
        std::u16string expected;
    };
    const Case cases[] = {
        {1, u"ID", u"1"},
        {1, u"From", u"ann@example.org"},
        {1, u"FromName", u"Ann Example"},
        {1, u"To", u"a@x.org;b@x.org"},
        {1, u"CC", u"c@x.org;e@x.org"},
        {1, u"BCC", u"d@x.org"},
        {1, u"Subject", u"Quarterly figures"},
        {1, u"Flags", u"17"},
        {1, u"AttachmentCount", u"1"},
        {2, u"ID", u"2"},
        {2, u"From", u""},
        {2, u"FromName", u"[no sender]"},
        {2, u"To", u""},
        {2, u"CC", u"only-cc@x.org"},
        {2, u"Flags", u"33"},
        {2, u"AttachmentCount", u"0"},
        {3, u"From", u""},
        {3, u"FromName", u"[no sender]"},
        {3, u"To", u""},
        {3, u"Subject", u""},
        {3, u"Date", u""},
        {3, u"Flags", u"0"},
        {3, u"AttachmentCount", u"0"},
        {3, u"Body", u""},
        {3, u"MIME", u""},
        {4, u"ID", u"4"},
        {4, u"Subject", u"Last one"},
        {4, u"Flags", u"0"},
        {4, u"FromName", u"[no sender]"},
        {4, u"Nonsense", u"Field Not Valid."},
    };
    LoggedOn on(store_);
    for (const Case& c : cases) {
        ASSERT_EQ(on.q.FindMessage(c.position), 1);
        const Text text = on.q.GetFieldValue(c.field);
        EXPECT_TRUE(text.given);
        EXPECT_EQ(text.text, c.expected)
            << "message " << c.position << ", field " << narrow(c.field) << ": got \""
            << narrow(text.text) << "\"";
    }
}

// The first match decides, names compared exactly; an unknown name loads
// the message too.
TEST_F(FieldValues, OnlyExactNamesAreFields) {
    LoggedOn on(store_);
    Trace trace(dir_);
    for (const char16_t* name : {u"subject", u"", u"Subject ", u"id", u"FROM", u"Attachments"}) {
        EXPECT_EQ(on.q.GetFieldValue(name).text, u"Field Not Valid.") << narrow(name);
    }
    EXPECT_EQ(on.q.GetFieldValue(nullptr).text, u"Field Not Valid.");
    EXPECT_EQ(trace.count("IMAPISession::OpenEntry"), 1);
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Quarterly figures");
}

// Six properties, one GetProps each in a fixed order, then the recipients;
// later reads answer from the cache without a call.
TEST_F(FieldValues, TheMessageIsOpenedOnceUntilTheCursorMoves) {
    LoggedOn on(store_);
    Trace trace(dir_);
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Quarterly figures");
    const size_t after_first = trace.size();
    EXPECT_EQ(on.q.GetFieldValue(u"From").text, u"ann@example.org");
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Quarterly figures");
    EXPECT_EQ(messaging_calls(trace, after_first), 0) << "a cached field makes no call";
    EXPECT_EQ(trace.count("IMAPISession::OpenEntry"), 1);

    std::vector<std::string> read_tags;
    for (const std::string& line : trace.lines())
        if (line.find(call_field("IMessage::GetProps")) != std::string::npos)
            read_tags.push_back(line.substr(line.find("\"tag\"")));
    const std::vector<const char*> order = {tags::kSenderAddress, tags::kSenderName,
                                            tags::kDeliveryTime,  tags::kSubject,
                                            tags::kHasAttach,     tags::kFlags};
    ASSERT_EQ(read_tags.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        std::string tag = order[i];
        EXPECT_NE(read_tags[i].find(tag), std::string::npos) << read_tags[i] << " is not " << tag;
    }
    const auto recipients = trace.find("IMessage::GetRecipientTable");
    ASSERT_TRUE(recipients);
    EXPECT_GT(*recipients, *trace.find("IMessage::GetProps"));

    ASSERT_EQ(on.q.FindMessage(1), 1);
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Quarterly figures");
    EXPECT_EQ(trace.count("IMAPISession::OpenEntry"), 2) << "a cursor move loads again";
}

TEST_F(FieldValues, BeforeAnyMessageOnlyTheIdIsGiven) {
    Quillon q(store_);
    ASSERT_EQ(q.MailLogin(), 1);
    Trace trace(dir_);
    for (const char16_t* name : {u"From", u"FromName", u"To", u"CC", u"BCC", u"Subject", u"Body",
                                 u"MIME", u"Date", u"Flags", u"AttachmentCount"}) {
        const Text text = q.GetFieldValue(name);
        EXPECT_TRUE(text.given);
        EXPECT_EQ(text.text, u"") << narrow(name);
    }
    EXPECT_EQ(q.GetFieldValue(u"ID").text, u"0");
    EXPECT_EQ(trace.count_prefix("IMAPISession::"), 0);
    EXPECT_EQ(trace.count_prefix("IMessage::"), 0);
}

TEST_F(FieldValues, PastTheEndTheLastLoadedMessageStays) {
    LoggedOn on(store_);
    ASSERT_EQ(on.q.FindMessage(4), 1);
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Last one");
    Trace trace(dir_);
    EXPECT_EQ(on.q.GetNextMessage(), 0);
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Last one");
    EXPECT_EQ(on.q.GetFieldValue(u"ID").text, u"0");
    EXPECT_EQ(trace.count("IMAPISession::OpenEntry"), 0);
}

// A failed open leaves no message open but keeps the fields of the message
// loaded before, until the cursor moves again.
TEST_F(FieldValues, AFailedOpenKeepsTheEarlierFields) {
    constexpr int32_t kFault = MAPI_E_NOT_FOUND;
    LoggedOn on(store_);
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Quarterly figures");
    ASSERT_EQ(on.q.FindMessage(2), 1);
    {
        FaultPlan fault("IMAPISession::OpenEntry#1=0x8004010F");
        EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Quarterly figures");
    }
    EXPECT_EQ(on.q.GetFieldValue(u"ID").text, u"2");
    EXPECT_EQ(on.q.GetFieldValue(u"To").text, u"a@x.org;b@x.org");
    EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, kFault));
    Trace trace(dir_);
    EXPECT_EQ(on.q.GetFieldValue(u"Body").text, u"");
    EXPECT_EQ(on.q.GetAttachment(0, u"").text, u"");
    EXPECT_EQ(trace.count_prefix("IMessage::"), 0) << "no message is open";
    EXPECT_EQ(trace.count_prefix("IStream::"), 0);
    EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, kFault));

    ASSERT_EQ(on.q.FindMessage(2), 1);
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Sent by me");
}

// LastResult after a load is the result of reading the flags, whatever
// the other properties gave. A property that could not be read gives the
// field's fallback, as a missing one does.
TEST_F(FieldValues, TheLoadRecordsTheFlagsResult) {
    struct Case {
        const char* plan;
        int32_t recorded;
        const char16_t* field;
        std::u16string text;
    };
    const Case cases[] = {
        {"IMessage::GetProps#6=0x80040115", static_cast<int32_t>(0x80040115), u"Flags", u""},
        {"IMessage::GetProps#4=0x80040115", S_OK, u"Subject", u""},
        {"IMessage::GetProps#1=0x80040115", S_OK, u"From", u""},
        // The message did open: the fields with a fallback give it.
        {"IMessage::GetProps#2=0x80040115", S_OK, u"FromName", u"[no sender]"},
        {"IMessage::GetProps#5=0x80040115", S_OK, u"AttachmentCount", u"0"},
        {"IMessage::GetRecipientTable#1=0x80040115", S_OK, u"To", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        LoggedOn on(store_);
        {
            FaultPlan fault(c.plan);
            EXPECT_EQ(on.q.GetFieldValue(c.field).text, c.text);
        }
        EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, c.recorded));
        EXPECT_EQ(on.q.GetFieldValue(u"BCC").text,
                  std::string(c.plan).find("Recipient") != std::string::npos ? u"" : u"d@x.org");
    }
}

// A fetch that fails part-way keeps the addresses read before it.
TEST_F(FieldValues, RecipientTextsKeepWhatWasReadBeforeAFailure) {
    LoggedOn on(store_);
    {
        FaultPlan fault("IMAPITable::QueryRows#3=0x80004005");
        EXPECT_EQ(on.q.GetFieldValue(u"To").text, u"a@x.org");
    }
    EXPECT_EQ(on.q.GetFieldValue(u"CC").text, u"c@x.org");
    EXPECT_EQ(on.q.GetFieldValue(u"BCC").text, u"");
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"Quarterly figures");
}

}  // namespace
}  // namespace quillon_test
