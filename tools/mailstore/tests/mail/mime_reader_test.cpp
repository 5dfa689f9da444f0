/*
 * Mail is parsed from corpus files and from strings built in place, and the resulting MailMessage
 * is compared field by field with what is expected. One table covers the well-formed and the odd
 * corpus files; the other tests take up what a table cannot show, such as reading contents
 * repeatedly or a message within a message. Attachments and the raw text are Content objects,
 * whose bytes come out through read_all. Throughout, the text fields may be decoded and mended,
 * while raw has to give back the input's own bytes. Input that holds no message at all ends in a
 * MailError.
 */
#include "mime_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "ce/testing/temp_dir.h"
#include "corpus.h"

namespace mailstore {
namespace {

using testing::corpus;
using testing::utc;

// What one attachment must come out as, after its name and its transfer encoding have been
// decoded.
struct ExpectedAttachment {
    std::string file_name;
    std::string mime_type;
    // A string with its own length, since some contents hold NULs: those rows pass the length
    // along, as building from a plain literal would stop at the first NUL.
    std::string bytes;
};

// Every byte value four times, 4 * 256 = 1024 bytes, so a decoder that mistreats any single value,
// NUL and line ends included, is caught.
std::string bytes_0_to_255_four_times() {
    std::string out;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) out += static_cast<char>(b);
    return out;
}

// Each row is one corpus file with the whole result expected of it. The rows cover transfer
// encodings, character sets, encoded words, a missing Date header, a file cut off in the middle
// and a message that has only HTML.
TEST(MimeReader, ReadsTheCorpus) {
    struct Case {
        const char* file;
        std::string subject;
        std::string sender_name;
        std::string sender_address;
        // Type and address of each recipient, joined by ";", with 1 for To, 2 for Cc and 3 for
        // Bcc. Display names are not part of this text, so a wrong one would not show here; the
        // names of plain.eml are checked in the test of stored messages.
        std::string recipients;
        // Empty when the message gives no time at all. The reader then leaves the gap open, and
        // choosing a substitute is left to whoever stores the message.
        std::optional<std::chrono::sys_seconds> time;
        // Tells where the time came from: received-only.eml has no Date header and falls back to
        // Received, and no-date.eml has neither.
        TimeSource time_source;
        // Line ends are "\n" here, whatever the file has. An HTML body is turned into text, and
        // where a message offers both kinds the plain one is taken.
        std::string body;
        // Unlike the body, attachments keep their line ends: notes.txt still has "\r\n". In
        // truncated.eml the 45 bytes that arrived before the cut are kept as the attachment.
        std::vector<ExpectedAttachment> attachments;
    } cases[] = {
        {"plain.eml",
         "Lunch on Friday",
         "Ann Example",
         "ann@example.org",
         "1:bob@example.com;1:carol@example.net;2:dave@example.com;2:eve@example.com;"
         "3:frank@example.org",
         utc(2024, 3, 5, 13, 30, 0),
         TimeSource::Date,
         "Hi Bob,\n\nshall we meet at noon?\n\nAnn\n",
         {}},
        {"multipart-attachments.eml",
         "Report and data",
         "Ann Example",
         "ann@example.org",
         "1:bob@example.com",
         utc(2024, 3, 6, 9, 0, 0),
         TimeSource::Date,
         "The report is attached.\n",
         {{"data.bin", "application/octet-stream", bytes_0_to_255_four_times()},
          {"notes.txt", "text/plain", "line one\r\nline two = 2\r\n"},
          {"attachment-3.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8)}}},
        {"qp-latin1.eml",
         "Gr\u00fc\u00dfe aus K\u00f6ln",
         "J\u00fcrgen M\u00fcller",
         "jm@example.de",
         "1:ann@example.org",
         utc(2024, 3, 7, 9, 15, 0),
         TimeSource::Date,
         "Liebe Ann,\n\nviele Gr\u00fc\u00dfe aus K\u00f6ln. Diese Zeile ist sehr lang und "
         "wird deshalb mit einem weichen Umbruch fortgesetzt.\n\nJ\u00fcrgen\n",
         {}},
        {"base64-utf8.eml",
         "\u041f\u0440\u0438\u0432\u0435\u0442 \u2713",
         "Ivan",
         "ivan@example.ru",
         "1:ann@example.org",
         utc(2024, 3, 8, 15, 0, 0),
         TimeSource::Date,
         "\u041f\u0440\u0438\u0432\u0435\u0442, Ann!\n\u0421\u043b\u0443\u0447\u0430\u0439"
         "\u043d\u044b\u0439 \u0442\u0435\u043a\u0441\u0442: \u2713 \u65e5\u672c\u8a9e\n",
         {}},
        {"latin1-8bit.eml",
         "Caf\u00e9 cr\u00e8me",
         "Zo\u00eb",
         "zoe@example.fr",
         "1:ann@example.org",
         utc(2024, 3, 9, 7, 0, 0),
         TimeSource::Date,
         "Un caf\u00e9 cr\u00e8me, s'il vous pla\u00eet: 3,50 E? Non, 3,50 EUR.\n",
         {}},
        {"encoded-words.eml",
         "Pr\u00fcfung und \u20ac rates folded onto two lines",
         "Andr\u00e9",
         "andre@example.org",
         "1:renee@example.org",
         utc(2024, 3, 10, 12, 0, 0),
         TimeSource::Date,
         "See the files.",
         {{"\u00dcbersicht M\u00e4rz.pdf", "application/pdf", "%PDF-1.4\n"},
          {"Gr\u00f6\u00dfe.txt", "text/plain", "size list"},
          {"Sch\u00f6ne lange Datei.dat", "application/octet-stream", std::string("\0\1\2", 3)},
          {"passwd", "application/octet-stream", "not a password file"}}},
        {"received-only.eml",
         "No date header",
         "",
         "sender@example.net",
         "1:ann@example.org",
         utc(2024, 3, 11, 7, 45, 30),
         TimeSource::Received,
         "Body.\n",
         {}},
        {"no-date.eml",
         "Neither date nor received",
         "",
         "sender@example.net",
         "1:ann@example.org",
         std::nullopt,
         TimeSource::None,
         "Body without any time.\n",
         {}},
        {"truncated.eml",
         "Cut short",
         "",
         "cut@example.org",
         "1:ann@example.org",
         utc(2024, 3, 12, 11, 0, 0),
         TimeSource::Date,
         "The attachment below never ends.",
         {{"partial.bin", "application/octet-stream",
           std::string("\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17\20\21\22\23\24\25\26\27\30\31"
                       "\32\33\34\35\36\37 !\"#$%&'()*+,",
                       45)}}},
        {"html-only.eml",
         "Newsletter",
         "News",
         "news@example.com",
         "1:ann@example.org",
         utc(2024, 3, 13, 6, 0, 0),
         TimeSource::Date,
         "Spring news\n\nCaf\u00e9 & bakery\u00a0open \u2013 from Monday.\n\n- Bread\n"
         "- Cakes <fresh>\n\nLine one\nLine two\n\nPrice: 5\u20ac",
         {}},
        {"alternative.eml",
         "Both kinds",
         "",
         "ann@example.org",
         "1:bob@example.com",
         utc(2024, 3, 14, 9, 30, 0),
         TimeSource::Date,
         "Plain version.",
         {}},
        {"forwarded.eml",
         "Fwd: Lunch on Friday",
         "",
         "ann@example.org",
         "1:bob@example.com",
         utc(2024, 3, 15, 10, 0, 0),
         TimeSource::Date,
         "See below.",
         {}},
    };
    for (const Case& c : cases) {
        // Adds the file name to every failure in this round, as the checks themselves print only
        // the values.
        SCOPED_TRACE(c.file);
        const MailMessage m = read_message_file(corpus(c.file));
        EXPECT_EQ(m.subject, c.subject);
        // An ASSERT, because the next two lines dereference the sender. It ends the whole test and
        // not just this row.
        ASSERT_TRUE(m.sender.has_value());
        EXPECT_EQ(m.sender->name, c.sender_name);
        EXPECT_EQ(m.sender->address, c.sender_address);
        EXPECT_EQ(testing::recipients_text(m), c.recipients);
        EXPECT_EQ(m.time, c.time);
        EXPECT_EQ(m.time_source, c.time_source);
        EXPECT_EQ(m.body, c.body);
        // The empty attachment list in that row is thus not an expectation. The comparison of the
        // raw text further down is passed over as well.
        if (std::string(c.file) == "forwarded.eml") continue;  // checked on its own
        ASSERT_EQ(m.attachments.size(), c.attachments.size());
        for (size_t i = 0; i < c.attachments.size(); ++i) {
            EXPECT_EQ(m.attachments[i].file_name, c.attachments[i].file_name);
            EXPECT_EQ(m.attachments[i].mime_type, c.attachments[i].mime_type);
            EXPECT_EQ(read_all(*m.attachments[i].content), c.attachments[i].bytes)
                << c.attachments[i].file_name;
        }
        ASSERT_TRUE(m.raw);
        // Holds for the truncated file too: raw is the file as it lies on disk, not a message
        // written anew from the parsed parts.
        EXPECT_EQ(read_all(*m.raw), ce::testing::read_file(corpus(c.file)));
    }
}

// The attached message stays one attachment and is not unpacked into the outer one. Its content is
// a complete message, headers included, so the reader can be applied to it again; the expected
// file name is the inner subject with ".eml" added.
TEST(MimeReader, AnAttachedMessageIsOneAttachmentThatReadsBack) {
    const MailMessage m = read_message_file(corpus("forwarded.eml"));
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].file_name, "Lunch on Friday.eml");
    EXPECT_EQ(m.attachments[0].mime_type, "message/rfc822");
    const MailMessage inner = read_message_bytes(read_all(*m.attachments[0].content));
    EXPECT_EQ(inner.subject, "Lunch on Friday");
    EXPECT_EQ(inner.sender->address, "carol@example.net");
    EXPECT_EQ(inner.body, "Count me in.");
}

// Contents are opened out of order and then once more. This fails if they share one read position
// or can be read only once.
TEST(MimeReader, ContentsCanBeReadAgainAndInAnyOrder) {
    const MailMessage m = read_message_file(corpus("multipart-attachments.eml"));
    ASSERT_EQ(m.attachments.size(), 3u);
    const std::string second = read_all(*m.attachments[1].content);
    const std::string first = read_all(*m.attachments[0].content);
    EXPECT_EQ(read_all(*m.attachments[1].content), second);
    EXPECT_EQ(read_all(*m.attachments[0].content), first);
    // Without a known length the comparisons above would also pass if every read gave nothing.
    EXPECT_EQ(first.size(), 1024u);
}

// The flag depends on an "R" in the value: "RO" and "R" count as read, while "O" or no header at
// all leaves the message unread.
TEST(MimeReader, StatusHeaderGivesTheReadFlag) {
    struct Case {
        // A whole header line with its line end, so the empty case adds nothing. A blank line in
        // its place would end the headers before the subject.
        const char* status;
        bool read;
    } cases[] = {
        {"Status: RO\n", true}, {"Status: R\n", true}, {"Status: O\n", false}, {"", false}};
    for (const Case& c : cases) {
        const MailMessage m =
            read_message_bytes(std::string("From: a@b\n") + c.status + "Subject: s\n\nbody\n");
        EXPECT_EQ(m.read, c.read) << c.status;
    }
}

// A file is read whole when it is small and block by block when it is
// large; either way, clean or with a header to mend, it reads as its bytes.
TEST(MimeReader, AFileReadsAsItsBytesWhateverItsSize) {
    ce::testing::TempDir dir;
    for (const bool damaged : {false, true}) {
        // Sizes far apart, so that one is read whole and the other in blocks. Both ways must agree
        // with parsing the same bytes from memory.
        for (const size_t body_size : {size_t{20}, size_t{100'000}}) {
            // A NUL in a header line is dropped by the mending.
            const std::string subject =
                damaged ? std::string("Subject: si\0zed", 15) : std::string("Subject: sized");
            const std::string bytes = subject + "\r\n\r\n" + std::string(body_size, 'b') + "\r\n";
            const std::string path = dir.file("m" + std::to_string(body_size) + ".eml");
            ce::testing::write_file(path, bytes);
            const MailMessage from_file = read_message_file(path);
            const MailMessage from_bytes = read_message_bytes(bytes);
            const std::string what = std::to_string(body_size) + (damaged ? " damaged" : "");
            EXPECT_EQ(from_file.subject, "sized") << what;
            EXPECT_EQ(from_file.body, from_bytes.body) << what;
            // One more than the body, since the final "\r\n" comes back as a single "\n": 20 gives
            // 21 and 100,000 gives 100,001.
            EXPECT_EQ(from_file.body.size(), body_size + 1) << what;
            EXPECT_EQ(from_file.repairs.empty(), !damaged) << what;
            // The mending touches only what is parsed: raw still holds the NUL that the subject
            // has lost.
            EXPECT_EQ(read_all(*from_file.raw), bytes) << what;
        }
    }
}

// Broken input yields whatever can be made out of it instead of an exception. In the second row
// the first "\n" ends an empty header block and the second belongs to the body, which is why the
// expected body starts with a line break.
TEST(MimeReader, DamagedInputIsReadAsFarAsItGoes) {
    struct Case {
        std::string bytes;
        std::string subject;
        std::string body;
    } cases[] = {
        {"Subject: only a header", "only a header", ""},
        {"\n\nbody only\n", "", "\nbody only\n"},
        {"Subject: x\nContent-Type: multipart/mixed\n\nno boundary given\n", "x", ""},
        {"Subject: =?utf-8?B?////?=\n\nbad encoded word\n", "", "bad encoded word\n"},
        {"Subject: y\nContent-Type: text/plain; charset=no-such-charset\n\nplain \xe9\n", "y",
         "plain \u00e9\n"},
        {"Subject: z\nContent-Transfer-Encoding: base64\n\n!!!not base64!!!\n", "z", ""},
        {std::string("Subject: nul\0inside\n\nbody\0bytes\n", 32), "nul", "body"},
    };
    for (const Case& c : cases) {
        MailMessage m;
        // The message is declared outside the macro, which runs its statement in a block of its
        // own; declared inside, it would be gone before the checks.
        ASSERT_NO_THROW(m = read_message_bytes(c.bytes)) << c.bytes;
        // Only the beginning is compared, so what follows the damage is left open: after the NUL
        // in "nul\0inside" just "nul" is required. An empty expected value accepts any result.
        EXPECT_EQ(m.subject.substr(0, c.subject.size()), c.subject) << c.bytes;
        EXPECT_EQ(m.body.substr(0, c.body.size()), c.body) << c.bytes;
    }
    // Here there is nothing to go by, neither a header nor the blank line that ends the headers,
    // so the text is refused and not taken for a body.
    for (const char* no_message : {"", "no headers at all, just text\n"})
        EXPECT_THROW(read_message_bytes(no_message), MailError) << no_message;
    EXPECT_THROW(read_message_file("/nonexistent/message.eml"), MailError);
}

}  // namespace
}  // namespace mailstore
