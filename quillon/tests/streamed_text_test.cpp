// "Body" and "MIME": read from the open message at every call, 256 bytes at
// a time, up to the first NUL.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/mapicodes.h"
#include "ce/testing/temp_dir.h"
#include "mail_fixture.h"

namespace quillon_test {
namespace {

// `count` letters, a to z over and over, so that a text cut or shifted
// anywhere reads differently.
std::string letters(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += static_cast<char>('a' + i % 26);
    return out;
}

// The byte counts of the IStream::Read calls in a trace.
std::vector<int> reads(const Trace& trace) {
    std::vector<int> out;
    for (const std::string& line : trace.lines()) {
        if (line.find(call_field("IStream::Read")) == std::string::npos) continue;
        const size_t at = line.find("\"read\": ");
        out.push_back(at == std::string::npos ? -1 : std::stoi(line.substr(at + 8)));
    }
    return out;
}

// What the reads of a text of `bytes` bytes give: full reads, then one short
// read, empty when the text fills the last full one.
std::vector<int> expected_reads(int bytes) {
    std::vector<int> out(static_cast<size_t>(bytes / 256), 256);
    out.push_back(bytes % 256);
    return out;
}

class StreamedText : public ::testing::Test {
  protected:
    // One message per text; the body or MIME property only when given.
    void build(const std::vector<Json>& props) {
        Json messages = Json::array();
        for (const Json& p : props) messages.push_back(mail_message(p));
        store_ = build_store(dir_, mail_fixture(messages));
    }

    ce::testing::TempDir dir_;
    std::string store_;
};

TEST_F(StreamedText, BodiesOfEveryLengthAroundOneRead) {
    const int sizes[] = {0, 254, 256, 258, 300, 512, 700};
    std::vector<Json> props;
    for (int bytes : sizes) props.push_back({{tags::kBody, letters(bytes / 2)}});
    build(props);
    LoggedOn on(store_);
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE("a body of " + std::to_string(sizes[i]) + " bytes");
        ASSERT_EQ(on.q.FindMessage(static_cast<int32_t>(i + 1)), 1);
        Trace trace(dir_);
        EXPECT_EQ(on.q.GetFieldValue(u"Body").text, u16(letters(sizes[i] / 2)));
        EXPECT_EQ(reads(trace), expected_reads(sizes[i]));
    }
}

TEST_F(StreamedText, MimeTextsOfEveryLengthAroundOneRead) {
    const int sizes[] = {0, 255, 256, 257, 300, 512};
    std::vector<Json> props;
    for (int bytes : sizes) props.push_back({{tags::kMime, binary(letters(bytes))}});
    build(props);
    LoggedOn on(store_);
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE("a MIME text of " + std::to_string(sizes[i]) + " bytes");
        ASSERT_EQ(on.q.FindMessage(static_cast<int32_t>(i + 1)), 1);
        Trace trace(dir_);
        EXPECT_EQ(on.q.GetFieldValue(u"MIME").text, u16(letters(sizes[i])));
        EXPECT_EQ(reads(trace), expected_reads(sizes[i]));
    }
}

// The MIME text is in the device's ANSI code page, Windows-1252, where
// 0x80 is the euro sign; a read of 256 bytes may end in the middle of a line.
TEST_F(StreamedText, MimeBytesAreReadInTheAnsiCodePage) {
    const std::string head = letters(250);
    build({{{tags::kMime, binary(head + "caf\xE9 \x80 5\r\n\x93q\x94")}}});
    LoggedOn on(store_);
    EXPECT_EQ(on.q.GetFieldValue(u"MIME").text, u16(head) + u"caf\u00E9 \u20AC 5\r\n\u201Cq\u201D");
}

// The first NUL character of a body, the first zero byte of a MIME text,
// ends the text, also when more text follows it in a later read.
TEST_F(StreamedText, TheFirstNulEndsTheText) {
    const std::string nul(1, '\0');
    struct Case {
        const char* what;
        std::string stored;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"inside one read", "abc" + nul + "def", "abc"},
        {"at the start", nul + letters(10), ""},
        {"followed by more reads", letters(10) + nul + letters(300), letters(10)},
        {"at the end of a full read", letters(127) + nul + letters(50), letters(127)},
    };
    std::vector<Json> props;
    for (const Case& c : cases) props.push_back({{tags::kBody, c.stored}});
    for (const Case& c : cases) props.push_back({{tags::kMime, binary(c.stored)}});
    build(props);
    LoggedOn on(store_);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_EQ(on.q.FindMessage(static_cast<int32_t>(i + 1)), 1);
        EXPECT_EQ(on.q.GetFieldValue(u"Body").text, u16(cases[i].text));
        ASSERT_EQ(on.q.FindMessage(static_cast<int32_t>(cases.size() + i + 1)), 1);
        EXPECT_EQ(on.q.GetFieldValue(u"MIME").text, u16(cases[i].text));
    }
}

// Long texts take blocks that earlier texts used: each read one after
// another, longer and shorter, gives its own text and nothing of the one
// before it.
TEST_F(StreamedText, LongTextsOneAfterAnotherComeWhole) {
    // Characters: several blocks of 32,768, one and a piece, one exactly, a few.
    const size_t lengths[] = {100000, 40000, 32768, 9};
    std::vector<Json> props;
    for (size_t chars : lengths)
        props.push_back(
            {{tags::kBody, letters(chars + 1).substr(1)}, {tags::kMime, binary(letters(chars))}});
    build(props);
    LoggedOn on(store_);
    for (size_t i = 0; i < std::size(lengths); ++i) {
        SCOPED_TRACE("a text of " + std::to_string(lengths[i]) + " characters");
        ASSERT_EQ(on.q.FindMessage(static_cast<int32_t>(i + 1)), 1);
        EXPECT_EQ(on.q.GetFieldValue(u"Body").text, u16(letters(lengths[i] + 1).substr(1)));
        EXPECT_EQ(on.q.GetFieldValue(u"MIME").text, u16(letters(lengths[i])));
    }
}

// Read anew at each call; a missing property gives the empty text and its
// result as LastResult, a failed read the text read before it.
TEST_F(StreamedText, EachReadOpensTheStreamAgain) {
    build({{{tags::kBody, letters(300)}, {tags::kFlags, 1}}, {{tags::kFlags, 1}}});
    LoggedOn on(store_);
    Trace trace(dir_);
    EXPECT_EQ(on.q.GetFieldValue(u"Body").text, u16(letters(300)));
    EXPECT_EQ(on.q.GetFieldValue(u"Body").text, u16(letters(300)));
    EXPECT_EQ(trace.count("IMessage::OpenProperty"), 2);
    {
        FaultPlan fault("IStream::Read#2=0x8003001E");
        EXPECT_EQ(on.q.GetFieldValue(u"Body").text, u16(letters(128)));
    }
    EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, S_OK));

    ASSERT_EQ(on.q.FindMessage(2), 1);
    for (const char16_t* field : {u"Body", u"MIME"}) {
        EXPECT_EQ(on.q.GetFieldValue(u"Flags").text, u"1");
        const Text text = on.q.GetFieldValue(field);
        EXPECT_TRUE(text.given);
        EXPECT_EQ(text.text, u"") << narrow(field);
        EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, MAPI_E_NOT_FOUND));
    }
}

// A read whose bytes cannot be converted ends the MIME text there: what
// was read before it comes back, nothing after it.
TEST_F(StreamedText, AFailedConversionEndsTheMimeText) {
    build({{{tags::kMime, binary(letters(700))}}});
    LoggedOn on(store_);
    {
        FaultPlan fault("MultiByteToWideChar#2=0x459");
        EXPECT_EQ(on.q.GetFieldValue(u"MIME").text, u16(letters(256)));
    }
    EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, S_OK));
    {
        FaultPlan fault("MultiByteToWideChar#1=0x459");
        EXPECT_EQ(on.q.GetFieldValue(u"MIME").text, u"");
    }
    EXPECT_EQ(on.q.GetFieldValue(u"MIME").text, u16(letters(700)));
}

}  // namespace
}  // namespace quillon_test
