/*
 * Tests read_source, which reads an mbox file, a Maildir folder or a single message file and hands
 * what it finds to a MessageSink. The Collected sink stores messages and skipped ones in order of
 * arrival, each with its origin, and the tests compare both lists afterwards. A message that can't
 * be read goes to skipped, while a missing path or an unsuitable folder throws MailError. The mbox
 * tests also read raw bytes and attachments once parsing is done, so the contents must stay
 * readable after it.
 */
#include "mail_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ce/testing/temp_dir.h"
#include "corpus.h"

namespace mailstore {
namespace {

using testing::corpus;

// Takes each message over by moving it in, so its contents can be read after read_source returns.
// Further calls with the same sink add to the lists.
struct Collected : MessageSink {
    std::vector<std::pair<MailMessage, std::string>> messages;
    std::vector<std::pair<std::string, std::string>> skipped_messages;

    void message(MailMessage m, const std::string& origin) override {
        messages.emplace_back(std::move(m), origin);
    }
    void skipped(const std::string& origin, const std::string& reason) override {
        skipped_messages.emplace_back(origin, reason);
    }
};

// One ">" is taken from a line of ">"s followed directly by "From ": ">>From" becomes ">From",
// while "> From" has a blank in between and stays.
TEST(MailSource, MboxKeepsOrderUndoesEscapingAndReadsStatus) {
    Collected got;
    read_source(corpus("escaped.mbox"), got);
    ASSERT_EQ(got.messages.size(), 3u);
    EXPECT_TRUE(got.skipped_messages.empty());

    struct Expected {
        const char* subject;
        bool read;
        const char* body;
    } expected[] = {
        {"First in the mbox", true,
         "A line that started with From:\nFrom here on, it was escaped.\n>From this one twice.\n"
         "> From this one is a quote, not an escape.\n"},
        {"Second in the mbox", false, "No escaping here.\n"},
        {"Third in the mbox", false, "Last message.\n"},
    };
    // Contents are read after the whole file was parsed: each reads its own
    // part of the file whatever the parser did since.
    for (size_t i = 0; i < 3; ++i) {
        const MailMessage& m = got.messages[i].first;
        EXPECT_EQ(m.subject, expected[i].subject);
        EXPECT_EQ(m.read, expected[i].read) << expected[i].subject;
        EXPECT_EQ(m.body, expected[i].body);
        const std::string raw = read_all(*m.raw);
        EXPECT_TRUE(raw.starts_with("From: ")) << raw;
        // Raw bytes are unescaped as well: only the first message has a body line that starts with
        // "From " once its ">" is gone. A "From: " header doesn't match, as it has a colon in
        // place of the blank.
        EXPECT_EQ(raw.find("\nFrom ", 0) != std::string::npos, i == 0) << raw;
        EXPECT_FALSE(raw.ends_with("\n\n")) << "the separator line is not the message's";
        EXPECT_EQ(got.messages[i].second,
                  corpus("escaped.mbox") + ", message " + std::to_string(i + 1));
    }
}

TEST(MailSource, MaildirReadsCurAndNewInNameOrderWithTheSeenFlag) {
    Collected got;
    read_source(corpus("maildir"), got);
    ASSERT_EQ(got.messages.size(), 3u);
    // A reply alone doesn't make a message read. Directory listings come in no fixed order, so
    // this order needs sorting by name.
    const std::pair<const char*, bool> expected[] = {
        {"Maildir read", true}, {"Maildir replied but unread", false}, {"Maildir new", false}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got.messages[i].first.subject, expected[i].first);
        EXPECT_EQ(got.messages[i].first.read, expected[i].second) << expected[i].first;
    }
}

TEST(MailSource, SourcesAreToldApartAndFaultsReported) {
    ce::testing::TempDir dir;
    ce::testing::write_file(dir.file("empty.eml"), "");
    ce::testing::write_file(dir.file("one.eml"), "Subject: one\n\nbody\n");
    // Four bytes, fewer than the five of the "From " that opens an mbox, and no line end: still a
    // message, with an empty subject.
    ce::testing::write_file(dir.file("tiny"), "A: b");

    Collected got;
    read_source(dir.file("one.eml"), got);
    read_source(dir.file("tiny"), got);
    // An empty file is reported to the sink and doesn't throw, unlike the folder and the missing
    // path below.
    read_source(dir.file("empty.eml"), got);
    ASSERT_EQ(got.messages.size(), 2u);
    EXPECT_EQ(got.messages[0].first.subject, "one");
    EXPECT_EQ(got.messages[1].first.subject, "");
    EXPECT_EQ(got.messages[0].second, dir.file("one.eml"));
    ASSERT_EQ(got.skipped_messages.size(), 1u);
    EXPECT_EQ(got.skipped_messages[0].first, dir.file("empty.eml"));
    EXPECT_EQ(got.skipped_messages[0].second, "empty message");

    EXPECT_THROW(read_source(dir.path(), got), MailError) << "a folder that is no Maildir";
    EXPECT_THROW(read_source(dir.file("missing"), got), MailError);
}

TEST(MailSource, AnMboxWithDamagedMessagesGoesOn) {
    ce::testing::TempDir dir;
    // The first message ends without a closing boundary and without a blank line before "From b",
    // which still starts the next one. The second has no header and is skipped but keeps its
    // number, so its origin says message 2, and the third is read in full.
    const std::string mbox =
        "From a Mon Jan  1 00:00:00 2024\n"
        "Subject: first\nContent-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: "
        "text/plain\n\ncut off inside a part\n"
        "From b Mon Jan  1 00:00:00 2024\n"
        "no header here\n\n"
        "From c Mon Jan  1 00:00:00 2024\n"
        "Subject: third\n\nfine\n";
    ce::testing::write_file(dir.file("damaged.mbox"), mbox);
    Collected got;
    read_source(dir.file("damaged.mbox"), got);
    ASSERT_EQ(got.messages.size(), 2u);
    EXPECT_EQ(got.messages[0].first.subject, "first");
    EXPECT_EQ(got.messages[0].first.body, "cut off inside a part");
    EXPECT_EQ(got.messages[1].first.subject, "third");
    EXPECT_EQ(got.messages[1].first.body, "fine\n");
    EXPECT_EQ(read_all(*got.messages[1].first.raw), "Subject: third\n\nfine\n");
    ASSERT_EQ(got.skipped_messages.size(), 1u);
    EXPECT_EQ(got.skipped_messages[0].first, dir.file("damaged.mbox") + ", message 2");
}

TEST(MailSource, LargeMboxMessagesAreScannedAndUnescapedToo) {
    // Past the size up to which a message is read into memory at once.
    std::string text;
    while (text.size() < 600 * 1024) text += "a line of a long letter\n";
    // 600 * 1024 characters are 153600 groups of "QUJD", each decoding to "ABC", so the attachment
    // has 460800 bytes. It is one single line, with no line end for a reader to stop at.
    std::string attachment;
    while (attachment.size() < 600 * 1024) attachment += "QUJD";
    // The escaped line lies more than 600 KB into the first message, so it has to be found far
    // behind the start. text has no "=", so quoted-printable decoding leaves it as it is.
    const std::string mbox =
        "From a Mon Jan  1 00:00:00 2024\nSubject: long\n\n" + text + ">From the middle\n" + text +
        "\nFrom b Mon Jan  1 00:00:00 2024\nSubject: attached\nContent-Type: multipart/mixed; "
        "boundary=x\n\n--x\nContent-Type: text/plain\n\nsee\n--x\nContent-Type: "
        "application/octet-stream\nContent-Transfer-Encoding: base64\n\n" +
        attachment + "\n--x--\n" +
        "\nFrom c Mon Jan  1 00:00:00 2024\nSubject: plain\nContent-Transfer-Encoding: "
        "quoted-printable\n\n" +
        text + "\nFrom d Mon Jan  1 00:00:00 2024\nSubject: short\n\nend\n";
    ce::testing::TempDir dir;
    ce::testing::write_file(dir.file("large.mbox"), mbox);
    Collected got;
    read_source(dir.file("large.mbox"), got);
    ASSERT_EQ(got.messages.size(), 4u);
    EXPECT_EQ(got.messages[0].first.body, text + "From the middle\n" + text);
    EXPECT_EQ(read_all(*got.messages[0].first.raw),
              "Subject: long\n\n" + text + "From the middle\n" + text);
    const MailMessage& second = got.messages[1].first;
    ASSERT_EQ(second.attachments.size(), 1u);
    std::string decoded;
    for (size_t i = 0; i < attachment.size() / 4; ++i) decoded += "ABC";
    EXPECT_EQ(read_all(*second.attachments[0].content), decoded);
    EXPECT_TRUE(read_all(*second.raw).starts_with("Subject: attached\n"));
    // The blank line before the next message is no part of this one's text.
    EXPECT_EQ(got.messages[2].first.body, text);
}

// A small mbox message is read into memory whole, and its parts are read
// from there: each reads as the same message read from a file of its own.
TEST(MailSource, MboxMessagesReadAsTheirOwnFilesRead) {
    const char* kNames[] = {
        "alternative.eml", "base64-utf8.eml", "encoded-words.eml",         "forwarded.eml",
        "html-only.eml",   "latin1-8bit.eml", "multipart-attachments.eml", "plain.eml",
        "qp-latin1.eml"};
    std::string mbox;
    for (const char* name : kNames) {
        const std::string text = ce::testing::read_file(corpus(name));
        mbox += "From a@example.org Mon Jan  1 00:00:00 2024\n";
        // mboxrd: a line of ">"s and "From " gets one more ">".
        for (size_t at = 0; at < text.size();) {
            // One past the line end, or the end of the text for a last line without one: find then
            // gives npos, and min takes size() - 1. The loop condition rules out an empty text
            // here, so size() - 1 can't wrap.
            const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
            const std::string_view line = std::string_view(text).substr(at, end - at);
            const size_t first = line.find_first_not_of('>');
            // npos means a line of nothing but ">", where substr would throw. ">From " is stored
            // as ">>From ".
            if (first != std::string_view::npos && line.substr(first).starts_with("From "))
                mbox += '>';
            mbox += line;
            at = end;
        }
        mbox += "\n";
    }
    ce::testing::TempDir dir;
    ce::testing::write_file(dir.file("corpus.mbox"), mbox);
    Collected got, alone;
    read_source(dir.file("corpus.mbox"), got);
    ASSERT_EQ(got.messages.size(), std::size(kNames));

    for (size_t i = 0; i < std::size(kNames); ++i) {
        const MailMessage& from_mbox = got.messages[i].first;
        // A separate sink, so that got stays as the mbox filled it.
        const std::optional<MailMessage> read_alone =
            read_message_or_skip(corpus(kNames[i]), alone);
        ASSERT_TRUE(read_alone) << kNames[i];
        const MailMessage& from_file = *read_alone;
        EXPECT_EQ(from_mbox.subject, from_file.subject) << kNames[i];
        EXPECT_EQ(from_mbox.body, from_file.body) << kNames[i];
        // Equal only if reading takes off exactly the one ">" added above and the blank separator
        // line.
        EXPECT_EQ(read_all(*from_mbox.raw), read_all(*from_file.raw)) << kNames[i];
        ASSERT_EQ(from_mbox.attachments.size(), from_file.attachments.size()) << kNames[i];
        for (size_t a = 0; a < from_file.attachments.size(); ++a) {
            EXPECT_EQ(from_mbox.attachments[a].file_name, from_file.attachments[a].file_name);
            EXPECT_EQ(read_all(*from_mbox.attachments[a].content),
                      read_all(*from_file.attachments[a].content))
                << kNames[i] << ", " << from_file.attachments[a].file_name;
        }
    }
}

}  // namespace
}  // namespace mailstore
