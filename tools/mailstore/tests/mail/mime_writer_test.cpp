/*
 * Messages are written to text with message_to_string and mostly checked by reading that text back
 * with the MIME reader, so writer and reader have to agree. The text itself is searched where the
 * form matters: seven-bit headers, line length, and values that must not open a header line of
 * their own. Most tests start from one sample message full of awkward values and change a single
 * thing in it. Free text such as names and subjects is made to fit, whereas an address that does
 * not fit, or an attachment that cannot be read, fails the whole message.
 */
#include "mime_writer.h"

#include <gtest/gtest.h>

#include "corpus.h"
#include "mime_reader.h"

namespace mailstore {
namespace {

// Every field holds something that plain copying would spoil. Tests change parts of it by index,
// so the order of recipients and attachments matters to them.
MailMessage sample() {
    MailMessage m;
    m.subject =
        "Gr\u00fc\u00dfe \u2013 a subject long enough to be folded when it is encoded as "
        "words, since encoded words must stay short";
    // Quotes, a comma and letters beyond ASCII in one name: a comma left bare would split the
    // sender into two addresses.
    m.sender = Mailbox{"J\u00fcrgen \"JM\" M\u00fcller, Esq.", "jm@example.de"};
    // Names that are missing, plain and beyond ASCII, over all three types. The Bcc recipient must
    // be written too, since the list is compared whole after reading back.
    m.recipients = {{RecipientType::To, {"Bob", "bob@example.com"}},
                    {RecipientType::To, {"", "carol@example.net"}},
                    {RecipientType::Cc, {"Ren\u00e9e", "renee@example.org"}},
                    {RecipientType::Bcc, {"", "frank@example.org"}}};
    m.time = testing::utc(2024, 3, 5, 13, 30, 0);
    // A line of 1200 characters is longer than mail allows, and lines that start with "From " or
    // consist of a lone "." mean something to mbox files and to SMTP.
    m.body = "Line one \u00e9\u20ac\n" + std::string(1200, 'x') + "\nFrom the start of a line\n.\n";
    std::string binary;
    // As 7 is odd, the low byte runs through all 256 values before it repeats. 70000 is 273 full
    // rounds and 112 bytes more.
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7) & 0xFF);
    // The second has no type, which has to read back as application/octet-stream, and the third
    // has no bytes but must not vanish.
    m.attachments = {{"\u00dcbersicht M\u00e4rz.pdf", "application/pdf", bytes_content("%PDF")},
                     {"data.bin", "", bytes_content(binary)},
                     {"empty.txt", "text/plain", bytes_content("")}};
    m.message_id = "00ab12@mailstore.local";
    return m;
}

// The header block of a written message, where every line must be a header
// or its folded continuation.
std::string headers_of(const std::string& text) {
    // The 1 keeps the line end of the last header: "A: b\n\nbody" gives "A: b\n". Without a blank
    // line, npos + 1 wraps to 0 and the result is empty.
    return text.substr(0, text.find("\n\n") + 1);
}

TEST(MimeWriter, WhatItWritesReadsBackTheSame) {
    const MailMessage in = sample();
    const std::string text = message_to_string(in);
    const MailMessage out = read_message_bytes(text);

    EXPECT_EQ(out.subject, in.subject);
    ASSERT_TRUE(out.sender);
    EXPECT_EQ(out.sender->name, in.sender->name);
    EXPECT_EQ(out.sender->address, in.sender->address);
    // The sizes are asserted first because the loop indexes both lists.
    ASSERT_EQ(out.recipients.size(), in.recipients.size());
    for (size_t i = 0; i < in.recipients.size(); ++i) {
        EXPECT_EQ(out.recipients[i].type, in.recipients[i].type);
        EXPECT_EQ(out.recipients[i].mailbox.address, in.recipients[i].mailbox.address);
        EXPECT_EQ(out.recipients[i].mailbox.name, in.recipients[i].mailbox.name);
    }
    EXPECT_EQ(out.time, in.time);
    EXPECT_EQ(out.body, in.body);
    EXPECT_EQ(out.message_id, in.message_id);
    ASSERT_EQ(out.attachments.size(), in.attachments.size());
    for (size_t i = 0; i < in.attachments.size(); ++i) {
        EXPECT_EQ(out.attachments[i].file_name, in.attachments[i].file_name);
        EXPECT_EQ(read_all(*out.attachments[i].content), read_all(*in.attachments[i].content));
    }
    EXPECT_EQ(out.attachments[1].mime_type, "application/octet-stream");
}

// Each body is written once as the only part and once in a multipart message. There the line break
// before a boundary belongs to the boundary, so a body could easily gain or lose its last one.
TEST(MimeWriter, BodiesComeBackByteForByte) {
    const std::string bodies[] = {
        "ends with a line break\n",
        "no final line break",
        "",
        "a=b",
        "trailing space ",
        "caf\u00e9 without break",
        std::string(2000, 'y'),
        std::string(2000, 'y') + "\n",
        "two\n\nparagraphs\n\n",
        "\n",
    };
    for (const std::string& body : bodies) {
        for (const bool with_attachment : {false, true}) {
            MailMessage m;
            m.body = body;
            if (with_attachment) m.attachments = {{"a.bin", "", bytes_content("z")}};
            EXPECT_EQ(read_message_bytes(message_to_string(m)).body, body)
                << (with_attachment ? "multipart: " : "single part: ") << body;
        }
    }
}

TEST(MimeWriter, HeadersAreSevenBitAndEncodedAsTheStandardsSay) {
    const std::string headers = headers_of(message_to_string(sample()));
    // The cast is needed where char is signed: a byte such as 0xC3 would be negative there and
    // would pass as less than 0x80.
    for (const char c : headers) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << headers;
    EXPECT_NE(headers.find("Subject: =?UTF-8?"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Message-Id: <00ab12@mailstore.local>"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Date: Tue, 05 Mar 2024 13:30:00 +0000"), std::string::npos) << headers;

    const std::string text = message_to_string(sample());
    EXPECT_NE(text.find("filename*=UTF-8''%C3%9Cbersicht%20M%C3%A4rz.pdf"), std::string::npos);
    EXPECT_NE(text.find("Content-Transfer-Encoding: base64"), std::string::npos);
    size_t longest = 0;
    for (size_t start = 0; start < text.size();) {
        // For a last line without a line end find gives npos, and the minimum turns that into the
        // end of the text. For "ab\nabcd" the lines are 2 and 4 long, then start becomes 8 and the
        // loop ends.
        const size_t end = std::min(text.find('\n', start), text.size());
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    EXPECT_LE(longest, 998u) << "a line longer than RFC 5322 allows";
}

// Each case puts a line break and a would-be header into one field of a fresh sample. Such a value
// must neither fail the message nor start a line.
TEST(MimeWriter, LineBreaksInValuesCannotStartHeaders) {
    struct Case {
        const char* what;
        void (*spoil)(MailMessage&);
    } cases[] = {
        {"subject", [](MailMessage& m) { m.subject = "Hi\r\nBcc: evil@example.com\r\n\r\nfake"; }},
        {"subject LF", [](MailMessage& m) { m.subject = "Hi\nBcc: evil@example.com"; }},
        {"sender name", [](MailMessage& m) { m.sender->name = "Ann\r\nBcc: evil@example.com"; }},
        {"recipient name",
         [](MailMessage& m) { m.recipients[0].mailbox.name = "Bob\nBcc: evil@example.com"; }},
        {"file name",
         [](MailMessage& m) { m.attachments[0].file_name = "a.pdf\r\nBcc: evil@example.com"; }},
        {"mime type",
         [](MailMessage& m) {
             m.attachments[0].mime_type = "text/plain\r\nBcc: evil@example.com";
         }},
    };
    for (const Case& c : cases) {
        MailMessage m = sample();
        c.spoil(m);
        const std::string text = message_to_string(m);
        // The search includes "evil" because the sample has a Bcc line of its own.
        EXPECT_EQ(text.find("\nBcc: evil"), std::string::npos) << c.what << "\n" << text;
        const MailMessage back = read_message_bytes(text);
        // Compared with an unspoiled sample. This works for the recipient name as well, since
        // recipients_text gives types and addresses but no names.
        EXPECT_EQ(testing::recipients_text(back), testing::recipients_text(sample())) << c.what;
    }
}

// An address cannot be encoded or cleaned without becoming another address, so the writer throws.
// The list has line breaks, separators, brackets, quotes, blanks, a second "@" and missing parts.
TEST(MimeWriter, RefusesAddressesThatWouldChangeTheHeader) {
    const char* unsafe[] = {
        "bob@example.com\r\nBcc: evil@example.com",
        "bob@example.com, evil@example.com",
        "Evil <evil@example.com>",
        "bob@example.com;evil@example.com",
        "two words@example.com",
        "a@b@c",
        "",
        "@example.com",
        "quoted\"@example.com",
        "tab\t@example.com",
    };
    for (const char* address : unsafe) {
        EXPECT_FALSE(is_safe_address(address)) << address;
        MailMessage m = sample();
        m.recipients[1].mailbox.address = address;
        EXPECT_THROW(message_to_string(m), MailError) << address;
        // Starts over, so that the sender's address is the only bad one and the second throw
        // cannot come from the recipient.
        m = sample();
        m.sender->address = address;
        EXPECT_THROW(message_to_string(m), MailError) << address;
    }
    // The check must not be too strict either: a bare local name such as "root" and letters beyond
    // ASCII are accepted.
    for (const char* address :
         {"bob@example.com", "root", "first.last+tag@sub.example.org", "\xc3\xbc@example.de"})
        EXPECT_TRUE(is_safe_address(address)) << address;
}

// With nothing to attach there is no multipart wrapping, and a missing sender leaves out the From
// line instead of writing an empty one. No time is set here, yet a Date line is expected.
TEST(MimeWriter, AMessageWithoutSenderOrAttachmentsIsOnePlainPart) {
    MailMessage m;
    m.recipients = {{RecipientType::To, {"", "bob@example.com"}}};
    m.body = "hello\n";
    const std::string text = message_to_string(m);
    EXPECT_EQ(text.find("From:"), std::string::npos);
    EXPECT_EQ(text.find("multipart"), std::string::npos);
    EXPECT_NE(text.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << text;
    EXPECT_NE(text.find("Date: "), std::string::npos) << "a message always has a date";
    EXPECT_EQ(read_message_bytes(text).body, "hello\n");
}

// The writer does not leave out an attachment it cannot read, as the importer does: the caller
// gets the exception and no text that looks complete.
TEST(MimeWriter, AnUnreadableAttachmentFailsTheMessage) {
    class Broken : public Content {
        std::unique_ptr<ContentReader> open() const override {
            throw MailError("the store cannot give the bytes");
        }
    };
    MailMessage m = sample();
    m.attachments[1].content = std::make_shared<Broken>();
    EXPECT_THROW(message_to_string(m), MailError);
}

}  // namespace
}  // namespace mailstore
