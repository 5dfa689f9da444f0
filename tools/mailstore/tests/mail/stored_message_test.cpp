/*
 * A parsed MailMessage is turned into the properties and recipients that go into the store, with
 * no store file involved. The result is looked up by property tag, and the expected type is
 * checked along with the value. The time handed to to_stored_message is used only when the mail
 * has none of its own, so the tests pass one that cannot be mistaken for the mail's.
 */
#include "stored_message.h"

#include <gtest/gtest.h>

#include "corpus.h"
#include "mime_reader.h"

namespace mailstore {
namespace {

// Throws instead of handing on a null pointer, so a missing property fails its test with a
// message. std::get throws as well when the property is stored with another type than T.
template <class T>
T value_of(const StoredMessage& m, ULONG tag) {
    const StoredProperty* p = find_property(m, tag);
    if (!p) throw std::runtime_error("property missing");
    return std::get<T>(p->value);
}

TEST(StoredMessage, FileTimesCountFrom1601) {
    const FILETIME epoch = to_filetime(std::chrono::sys_seconds{});
    // The Unix epoch is 116444736000000000 ticks of 100 ns after 1601.
    EXPECT_EQ((uint64_t{epoch.dwHighDateTime} << 32) | epoch.dwLowDateTime, 116444736000000000u);
    // One second is 10,000,000 ticks, so the low 32 bits run over about every 429 seconds and both
    // halves have to be right. The year 1601 is tick zero, the lowest value.
    for (const auto t : {testing::utc(2024, 3, 5, 13, 30, 0), testing::utc(1601, 1, 1, 0, 0, 0),
                         testing::utc(2099, 12, 31, 23, 59, 59), testing::utc(1970, 1, 1, 0, 0, 1)})
        EXPECT_EQ(from_filetime(to_filetime(t)), t);
}

// All four combinations, because the two bits are set independently. PR_HASATTACH repeats one of
// them and has to agree with it.
TEST(StoredMessage, FlagsFollowReadStateAndAttachments) {
    struct Case {
        bool read;
        bool attachment;
        LONG flags;
    } cases[] = {{false, false, 0},
                 {true, false, LONG{MSGFLAG_READ}},
                 {false, true, LONG{MSGFLAG_HASATTACH}},
                 {true, true, LONG{MSGFLAG_READ | MSGFLAG_HASATTACH}}};
    for (const Case& c : cases) {
        MailMessage m;
        m.read = c.read;
        if (c.attachment) m.attachments.push_back({"a.txt", "text/plain", bytes_content("a")});
        const StoredMessage s = to_stored_message(m, {});
        EXPECT_EQ(value_of<LONG>(s, PR_MESSAGE_FLAGS), c.flags);
        EXPECT_EQ(value_of<bool>(s, PR_HASATTACH), c.attachment);
        EXPECT_EQ(s.attachments.size(), c.attachment ? 1u : 0u);
    }
}

TEST(StoredMessage, MapsACorpusMessage) {
    const MailMessage m = read_message_file(testing::corpus("plain.eml"));
    // Years after the mail's own date, so a delivery time wrongly taken from here would show.
    const auto now = testing::utc(2030, 1, 1, 0, 0, 0);
    const StoredMessage s = to_stored_message(m, now);
    EXPECT_EQ(value_of<std::u16string>(s, PR_SUBJECT_W), u"Lunch on Friday");
    EXPECT_EQ(value_of<std::u16string>(s, PR_SENDER_NAME_W), u"Ann Example");
    EXPECT_EQ(value_of<std::u16string>(s, PR_SENDER_EMAIL_ADDRESS_W), u"ann@example.org");
    // The parsed body has "\n", the stored one "\r\n", in UTF-16 like the other text properties.
    EXPECT_EQ(value_of<std::u16string>(s, PR_BODY_W),
              u"Hi Bob,\r\n\r\nshall we meet at noon?\r\n\r\nAnn\r\n");
    EXPECT_EQ(from_filetime(value_of<FILETIME>(s, PR_MESSAGE_DELIVERY_TIME)), *m.time);
    ASSERT_EQ(s.recipients.size(), 5u);
    EXPECT_EQ(s.recipients[0].type, LONG{MAPI_TO});
    EXPECT_EQ(s.recipients[0].address, u"bob@example.com");
    EXPECT_EQ(s.recipients[0].display_name, u"Bob Builder");
    EXPECT_EQ(s.recipients[1].display_name, u"carol@example.net") << "no name: the address";
    EXPECT_EQ(s.recipients[3].display_name, u"Eve, Q.");
    EXPECT_EQ(s.recipients[4].type, LONG{MAPI_BCC});
    for (const StoredRecipient& r : s.recipients) EXPECT_EQ(r.address_type, u"SMTP");
    ASSERT_TRUE(s.mime_text);
    // The original text is kept whole beside the properties made from it.
    EXPECT_EQ(read_all(*s.mime_text), read_all(*m.raw));
}

// A sender without a name is shown by the address, and a mail without a time gets the one passed
// in. Without raw text there is no MIME text, a null pointer and not an empty content.
TEST(StoredMessage, MissingValuesGetTheirFallbacks) {
    MailMessage m;
    m.sender = Mailbox{"", "who@example.org"};
    const auto now = testing::utc(2030, 1, 1, 0, 0, 0);
    const StoredMessage s = to_stored_message(m, now);
    EXPECT_EQ(value_of<std::u16string>(s, PR_SENDER_NAME_W), u"who@example.org");
    EXPECT_EQ(from_filetime(value_of<FILETIME>(s, PR_MESSAGE_DELIVERY_TIME)), now);
    EXPECT_FALSE(s.mime_text);

    // With no sender at all the properties are left out, not stored as empty strings.
    const StoredMessage no_sender = to_stored_message(MailMessage{}, now);
    EXPECT_EQ(find_property(no_sender, PR_SENDER_NAME_W), nullptr);
    EXPECT_EQ(find_property(no_sender, PR_SENDER_EMAIL_ADDRESS_W), nullptr);
}

}  // namespace
}  // namespace mailstore
