// Mail as real mail programs and servers send it: each group is a kind of
// message that used to lose data, with small messages written after the RFCs
// and the habits of the programs that send them.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "corpus.h"
#include "mime_reader.h"
#include "mime_writer.h"

namespace mailstore {
namespace {

struct Part {
    std::string file_name;
    std::string mime_type;
    std::string content_id;
    std::string bytes;
};

// One message and what reading it must give. The sending time is no field here: check compares
// each message with the same instant, so a new case needs a Date that means 07:08:09 UTC on 6 May
// 2024.
struct Case {
    const char* what;
    std::string bytes;
    std::string subject;
    std::string sender;  // "name <address>"
    // In the form of recipients_text; in these cases 1 stands for a To address and 2 for a Cc
    // address.
    std::string recipients;
    // Text outside a multipart keeps its last line end. The line end before a boundary belongs to
    // the boundary, so the text of a part is expected without it.
    std::string body;
    std::vector<Part> attachments;
};

// A sender without a name gives a text that starts with a blank, and a missing sender gives a
// marker of its own, so the two can't be confused.
std::string sender_of(const MailMessage& m) {
    return m.sender ? m.sender->name + " <" + m.sender->address + ">" : "<none>";
}

// A failed ASSERT returns from check alone, so the loops in the tests still reach their later
// cases. SCOPED_TRACE adds the case's description to each failure.
void check(const Case& c) {
    SCOPED_TRACE(c.what);
    MailMessage m;
    ASSERT_NO_THROW(m = read_message_bytes(c.bytes));
    EXPECT_EQ(m.subject, c.subject);
    EXPECT_EQ(sender_of(m), c.sender);
    EXPECT_EQ(testing::recipients_text(m), c.recipients);
    // 09:08:09 at +0200 is 07:08:09 UTC, so a reader that ignored the zone would be two hours off.
    EXPECT_EQ(m.time, testing::utc(2024, 5, 6, 7, 8, 9));
    EXPECT_EQ(m.body, c.body);
    // Has to be an ASSERT: the loop indexes m.attachments by the expected count.
    ASSERT_EQ(m.attachments.size(), c.attachments.size());
    for (size_t i = 0; i < c.attachments.size(); ++i) {
        EXPECT_EQ(m.attachments[i].file_name, c.attachments[i].file_name);
        EXPECT_EQ(m.attachments[i].mime_type, c.attachments[i].mime_type);
        EXPECT_EQ(m.attachments[i].content_id, c.attachments[i].content_id);
        EXPECT_EQ(read_all(*m.attachments[i].content), c.attachments[i].bytes)
            << c.attachments[i].file_name;
    }
}

// The headers every case shares; `more` adds headers of its own.
std::string head(const std::string& subject, const std::string& more = "") {
    // The result ends after the last header line, without the blank line that closes the headers:
    // a caller adds "\n" before the body, and the cases about a missing blank line leave it out.
    // Each header in more needs its own line end.
    return "From: Ann <ann@example.org>\nTo: bob@example.com\nSubject: " + subject +
           "\nDate: Mon, 6 May 2024 09:08:09 +0200\nMIME-Version: 1.0\n" + more;
}

// Twelve bytes are four groups of three, so the base64 form has 16 characters and no padding.
const std::string kPng("\x89PNG\r\n\x1a\nIMG1", 12);
const std::string kPng64 = "iVBORw0KGgpJTUcx";  // kPng in base64

// The plain text alternative gives the body, yet the parts nested beside the HTML alternative must
// come out as attachments, in the order they stand in the message.
TEST(MailPrograms, PartsBesideTheHtmlBodyBecomeAttachments) {
    // Parts without a name get one made from a number and their type: image/jpeg becomes
    // attachment-1.jpg and image/gif attachment-2.gif. "Content-Disposition: inline" doesn't keep
    // the GIF from being an attachment.
    const Case cases[] = {
        {"inline image in a related HTML branch",
         head("Photo", "Content-Type: multipart/alternative; boundary=A\n") +
             "\n--A\nContent-Type: text/plain\n\nSee the logo.\n"
             "--A\nContent-Type: multipart/related; boundary=R\n\n"
             "--R\nContent-Type: text/html\n\n<p>See <img src=\"cid:logo@x\"></p>\n"
             "--R\nContent-Type: image/png; name=logo.png\nContent-ID: <logo@x>\n"
             "Content-Transfer-Encoding: base64\n\n" +
             kPng64 + "\n--R--\n--A--\n",
         "Photo",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "See the logo.",
         {{"logo.png", "image/png", "logo@x", kPng}}},
        {"PDF marked attachment in a mixed HTML branch",
         head("Report", "Content-Type: multipart/alternative; boundary=A\n") +
             "\n--A\nContent-Type: text/plain; charset=utf-8\n\nReport attached.\n"
             "--A\nContent-Type: multipart/mixed; boundary=M\n\n"
             "--M\nContent-Type: text/html\n\n<p>Report attached.</p>\n"
             "--M\nContent-Type: application/pdf\n"
             "Content-Disposition: attachment; filename=\"report.pdf\"\n\n%PDF-1.4 x\n"
             "--M--\n--A--\n",
         "Report",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "Report attached.",
         {{"report.pdf", "application/pdf", "", "%PDF-1.4 x"}}},
        {"phone mail: mixed around alternative around related, images without names",
         head("Trip", "Content-Type: multipart/mixed; boundary=M\n") +
             "\n--M\nContent-Type: multipart/alternative; boundary=A\n\n"
             "--A\nContent-Type: text/plain\n\nTwo pictures.\n"
             "--A\nContent-Type: multipart/related; boundary=R\n\n"
             "--R\nContent-Type: text/html\n\n<img src=cid:1><img src=cid:2>\n"
             "--R\nContent-Type: image/jpeg\nContent-ID: <1>\n\nJPEG1\n"
             "--R\nContent-Type: image/gif\nContent-ID: <2>\nContent-Disposition: inline\n\nGIF2\n"
             "--R--\n--A--\n"
             "--M\nContent-Type: application/pdf; name=\"plan.pdf\"\n\n%PDF plan\n--M--\n",
         "Trip",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "Two pictures.",
         {{"attachment-1.jpg", "image/jpeg", "1", "JPEG1"},
          {"attachment-2.gif", "image/gif", "2", "GIF2"},
          {"plan.pdf", "application/pdf", "", "%PDF plan"}}},
    };
    for (const Case& c : cases) check(c);
}

// Bytes that aren't valid under the label are read as Windows-1252, where FC is ü, 80 the euro
// sign and 96 an en dash. In the third case the valid pair C3 A9 stays é while the lone 96 and EF
// are converted. The fallback therefore can't be applied to the whole text, which would turn that
// é into two characters.
TEST(MailPrograms, BytesThatDoNotDecodeUnderTheirLabelAreKept) {
    const Case cases[] = {
        {"Latin-1 labelled utf-8",
         head("Latin",
              "Content-Type: text/plain; charset=utf-8\n"
              "Content-Transfer-Encoding: 8bit\n") +
             "\nGr\xfc\xdf"
             "e aus K\xf6ln\n",
         "Latin",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "Gr\u00fc\u00dfe aus K\u00f6ln\n",
         {}},
        {"Latin-1 labelled us-ascii, quoted-printable",
         head("Ascii",
              "Content-Type: text/plain; charset=us-ascii\n"
              "Content-Transfer-Encoding: quoted-printable\n") +
             "\nGr=FC=DFe aus K=F6ln, 5 =80\n",
         "Ascii",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "Gr\u00fc\u00dfe aus K\u00f6ln, 5 \u20ac\n",
         {}},
        {"UTF-8 with one stray Windows-1252 byte",
         head("Mixed", "Content-Type: text/plain; charset=UTF-8\n") +
             "\nCaf\xc3\xa9 \x96 na\xefve\n",
         "Mixed",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "Caf\u00e9 \u2013 na\u00efve\n",
         {}},
        {"HTML body labelled utf-8 in Latin-1",
         head("Html", "Content-Type: text/html; charset=\"utf-8\"\n") + "\n<p>M\xfcnchen</p>\n",
         "Html",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "M\u00fcnchen",
         {}},
    };
    for (const Case& c : cases) check(c);
}

// Dots that the RFC syntax forbids in an unquoted local part (doubled, first or last) must not
// cost the address or the recipients around it. Members of the group Team in Cc come out as single
// Cc recipients, without the group's name.
TEST(MailPrograms, AddressesRealServersAcceptAreKept) {
    // Quotes stay only where the address can't do without them: the local part with a space keeps
    // them, while the quoted a..b is stored bare.
    const Case cases[] = {
        {"double dot in the sender's local part",
         "From: \"Mobile User\" <john..doe@mobile.example>\nTo: bob@example.com\nSubject: a\n"
         "Date: Mon, 6 May 2024 09:08:09 +0200\n\nhi\n",
         "a",
         "Mobile User <john..doe@mobile.example>",
         "1:bob@example.com",
         "hi\n",
         {}},
        {"dot before the @ among other recipients",
         "From: ann@example.org\nTo: bob@example.com, tom.@sms.example, carol@example.net\n"
         "Cc: Team: .lead@example.com, x@example.com;\nSubject: b\n"
         "Date: Mon, 6 May 2024 09:08:09 +0200\n\nhi\n",
         "b",
         " <ann@example.org>",
         "1:bob@example.com;1:tom.@sms.example;1:carol@example.net;2:.lead@example.com;"
         "2:x@example.com",
         "hi\n",
         {}},
        {"quoted local part",
         "From: \"System Administrator\"@example.com\nTo: \"a..b\"@example.com\nSubject: c\n"
         "Date: Mon, 6 May 2024 09:08:09 +0200\n\nhi\n",
         "c",
         " <\"System Administrator\"@example.com>",
         "1:a..b@example.com",
         "hi\n",
         {}},
    };
    for (const Case& c : cases) check(c);
}

// An unusable Content-Type must not hide the text. A multipart without a boundary can't be split,
// so its whole body is the text. Inside a good multipart, a part of type "text/" still gives the
// body, and the image after it stays an attachment.
TEST(MailPrograms, ABadContentTypeReadsAsPlainText) {
    const Case cases[] = {
        {"type without subtype",
         head("t", "Content-Type: text\n") + "\nplain words\n",
         "t",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "plain words\n",
         {}},
        {"type in angle brackets, with a charset",
         head("h", "Content-Type: <html>; charset=iso-8859-1\n") + "\nK\xf6ln\n",
         "h",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "K\u00f6ln\n",
         {}},
        {"multipart without boundary",
         head("m", "Content-Type: multipart/mixed\n") + "\nthe text\nof the message\n",
         "m",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "the text\nof the message\n",
         {}},
        {"a part of a multipart with a bad type",
         head("p", "Content-Type: multipart/mixed; boundary=B\n") +
             "\n--B\nContent-Type: text/\n\nfirst\n--B\nContent-Type: image/png; name=a.png\n\n" +
             "PNG\n--B--\n",
         "p",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "first",
         {{"a.png", "image/png", "", "PNG"}}},
    };
    for (const Case& c : cases) check(c);
}

// Each damaged message must read in full and name exactly one repair. A first line that starts
// with a blank looks like the continuation of a header that isn't there. "Hello Bob," has no colon
// and can't be a header, so the body starts with it.
TEST(MailPrograms, DamagedHeadersAreRepairedAndSaySo) {
    struct Repair {
        Case c;
        std::string repair;
    };
    const Repair cases[] = {
        {{"first header line indented",
          " " + head("indented") + "\nbody\n",
          "indented",
          "Ann <ann@example.org>",
          "1:bob@example.com",
          "body\n",
          {}},
         "the first header line started with white space"},
        {{"no blank line before the body",
          head("joined") + "Hello Bob,\nthe body.\n",
          "joined",
          "Ann <ann@example.org>",
          "1:bob@example.com",
          "Hello Bob,\nthe body.\n",
          {}},
         "no blank line after the headers"},
        {{"no blank line before the first boundary",
          head("mime", "Content-Type: multipart/mixed; boundary=B\n") +
              "--B\nContent-Type: text/plain\n\ntext\n--B\nContent-Type: application/pdf; "
              "name=a.pdf\n\n%PDF\n--B--\n",
          "mime",
          "Ann <ann@example.org>",
          "1:bob@example.com",
          "text",
          {{"a.pdf", "application/pdf", "", "%PDF"}}},
         "no blank line after the headers"},
        {{"carriage returns alone end the lines",
          "From: Ann <ann@example.org>\rTo: bob@example.com\rSubject: old Mac\r"
          "Date: Mon, 6 May 2024 09:08:09 +0200\r\rline one\rline two\r",
          "old Mac",
          "Ann <ann@example.org>",
          "1:bob@example.com",
          "line one\nline two\n",
          {}},
         "lines ended in carriage returns alone"},
    };
    for (const Repair& r : cases) {
        check(r.c);
        // check keeps its message to itself, so the bytes are read again for the repairs and the
        // raw copy. With lone carriage returns the body is given "\n" line ends, while raw must
        // still hold "\r".
        const MailMessage m = read_message_bytes(r.c.bytes);
        EXPECT_EQ(m.repairs, std::vector<std::string>{r.repair}) << r.c.what;
        EXPECT_EQ(read_all(*m.raw), r.c.bytes) << "the bytes are kept as they came";
    }
    // The counter-check: without damage the list stays empty.
    EXPECT_TRUE(read_message_bytes(head("fine") + "\nbody\n").repairs.empty());
}

// The lengths are passed to std::string because a literal read as a C string ends at its first
// NUL: "before\0after" is 6 + 1 + 5 = 12 bytes. The NUL is dropped from a subject but becomes
// U+FFFD in a body, even when it appears only after base64 decoding, where AHR3 gives NUL, t and
// w.
TEST(MailPrograms, ANulByteCutsNothing) {
    const Case cases[] = {
        {"in the subject and an 8-bit body",
         head(std::string("before\0after", 12)) + "\n" + std::string("one\0two\n", 8),
         "beforeafter",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "one\ufffdtwo\n",
         {}},
        {"in a base64 body",
         head("b64", "Content-Transfer-Encoding: base64\n") + "\nb25lAHR3bwo=\n",
         "b64",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "one\ufffdtwo\n",
         {}},
        {"in a Latin-1 body",
         head("latin", "Content-Type: text/plain; charset=iso-8859-1\n") + "\n" +
             std::string("K\xf6ln\0Bonn\n", 10),
         "latin",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "K\u00f6ln\ufffdBonn\n",
         {}},
    };
    for (const Case& c : cases) check(c);
}

TEST(MailPrograms, AttachedMessagesKeepTheirBytes) {
    // Holds details that parsing and writing anew could lose: CRLF line ends, a header folded with
    // a tab, runs of blanks, trailing blanks, an encoded subject and a last line without a line
    // end. A changed byte can break a DKIM signature.
    const std::string signed_message =
        "DKIM-Signature: v=1; a=rsa-sha256; d=example.net;\r\n"
        "\tb=abc123==\r\n"
        "From:   Carol   <carol@example.net>\r\n"
        "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\n"
        "Date: Sun, 5 May 2024 10:00:00 +0000\r\n"
        "\r\n"
        "Signed text, trailing blanks   \r\n"
        "last line";
    // An attached message without a name is named after its own decoded subject. In the first case
    // the line end before --F-- belongs to the boundary; in the last no boundary follows, so the
    // added "\n" is part of the attachment.
    const Case cases[] = {
        {"a forwarded signed message",
         head("Fwd", "Content-Type: multipart/mixed; boundary=\"F\"\n") +
             "\n--F\nContent-Type: text/plain\n\nForwarded.\n"
             "--F\nContent-Type: message/rfc822\nContent-Disposition: attachment\n\n" +
             signed_message + "\n--F--\n",
         "Fwd",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "Forwarded.",
         {{"Gr\u00fc\u00dfe.eml", "message/rfc822", "", signed_message}}},
        {"an attached message without a header block",
         head("Bare", "Content-Type: multipart/mixed; boundary=F\n") +
             "\n--F\nContent-Type: text/plain\n\nSee it.\n"
             "--F\nContent-Type: message/rfc822; name=bare.eml\n\njust text, no headers\n"
             "second line\n--F--\n",
         "Bare",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "See it.",
         {{"bare.eml", "message/rfc822", "", "just text, no headers\nsecond line"}}},
        {"a message that is an attached message",
         head("Whole", "Content-Type: message/rfc822\n") + "\n" + signed_message + "\n",
         "Whole",
         "Ann <ann@example.org>",
         "1:bob@example.com",
         "",
         {{"Gr\u00fc\u00dfe.eml", "message/rfc822", "", signed_message + "\n"}}},
    };
    for (const Case& c : cases) check(c);
}

// Messages built from stored values, written and read back.
MailMessage built(const std::string& subject) {
    MailMessage m;
    m.subject = subject;
    m.sender = Mailbox{"Ann", "ann@example.org"};
    m.recipients = {{RecipientType::To, {"", "bob@example.com"}}};
    m.time = testing::utc(2024, 5, 6, 7, 8, 9);
    m.body = "text\n";
    return m;
}

// A subject that holds the characters of an encoded word would be decoded by a reader:
// =?utf-8?q?x?= written as it stands comes back as x. The writer must encode it, and a=?b?c?=d as
// well, though that is no valid encoded word.
TEST(MailPrograms, ASubjectThatLooksEncodedIsEncoded) {
    for (const char* subject : {"=?utf-8?q?x?=", "Re: =?iso-8859-1?B?SGk=?= again", "a=?b?c?=d",
                                "=?utf-8?q?caf=C3=A9?= \u00fc"}) {
        const std::string text = message_to_string(built(subject));
        const std::string headers = text.substr(0, text.find("\n\n"));
        EXPECT_EQ(headers.find(std::string("Subject: ") + subject), std::string::npos) << headers;
        EXPECT_EQ(read_message_bytes(text).subject, subject) << headers;
    }
}

// john..doe is stored bare but needs quotes in a header; reading takes them off again, so the
// address survives the round trip unchanged. Where the stored form already has quotes, they are
// written once, not doubled.
TEST(MailPrograms, ExportQuotesLocalPartsThatNeedIt) {
    struct Written {
        const char* address;
        const char* header;
    } cases[] = {
        {"\"System Administrator\"@example.com", "To: \"System Administrator\"@example.com\n"},
        {"john..doe@mobile.example", "To: \"john..doe\"@mobile.example\n"},
        {"tom.@sms.example", "To: \"tom.\"@sms.example\n"},
        {"\"a\\\"b\"@example.com", "To: \"a\\\"b\"@example.com\n"},
    };
    for (const Written& c : cases) {
        MailMessage m = built("quoted");
        m.recipients[0].mailbox.address = c.address;
        EXPECT_TRUE(is_safe_address(c.address)) << c.address;
        const std::string text = message_to_string(m);
        EXPECT_NE(text.find(c.header), std::string::npos) << text;
        const MailMessage back = read_message_bytes(text);
        ASSERT_EQ(back.recipients.size(), 1u) << text;
        EXPECT_EQ(back.recipients[0].mailbox.address, c.address);
    }
    // Refused are a quote that never closes, a quote inside the quoted part without a backslash, a
    // line break, which would start a header line of its own, and a space in the domain.
    for (const char* unsafe : {"\"open@example.com", "\"a\"b\"@example.com",
                               "\"line\r\nBcc: x\"@example.com", "a@exa mple.com"})
        EXPECT_FALSE(is_safe_address(unsafe)) << unsafe;
}

TEST(MailPrograms, ExportKeepsTypesContentIdsAndPlainNames) {
    MailMessage m = built("types");
    // The third attachment has values that can't go into a header as they are: a parameter inside
    // its type, and a ">" and a line break in its content id. The type is replaced by
    // application/octet-stream and the id is left out.
    m.attachments = {
        {"logo.png", "image/png", bytes_content(kPng), "logo@x"},
        {"Gr\u00fc\u00dfe.pdf", "application/pdf", bytes_content("%PDF"), ""},
        {"odd.bin", "text/plain; evil=1", bytes_content("x"), "bad id>\nX-Evil: 1"},
    };
    const std::string text = message_to_string(m);
    for (const char* part :
         {"Content-Type: image/png; name=logo.png\n", "Content-Id: <logo@x>\n",
          "name=\"=?UTF-8?b?R3LDvMOfZS5wZGY=?=\"", "filename*=UTF-8''Gr%C3%BC%C3%9Fe.pdf",
          "Content-Type: application/pdf;", "Content-Type: application/octet-stream; name=odd.bin"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find("X-Evil"), std::string::npos) << text;

    const MailMessage back = read_message_bytes(text);
    ASSERT_EQ(back.attachments.size(), 3u);
    EXPECT_EQ(back.attachments[0].mime_type, "image/png");
    EXPECT_EQ(back.attachments[0].content_id, "logo@x");
    EXPECT_EQ(back.attachments[1].mime_type, "application/pdf");
    EXPECT_EQ(back.attachments[1].file_name, "Gr\u00fc\u00dfe.pdf");
    EXPECT_EQ(back.attachments[2].content_id, "");
}

}  // namespace
}  // namespace mailstore
