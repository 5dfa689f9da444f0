#include "ce/testing/file_size_limit.h"
#include "mapi_test_support.h"
#include "store/schema.h"

namespace mapi_test {
namespace {

using ce::ComPtr;

// The i / 251 term keeps the data from repeating every 256 bytes, as i * 7 alone would: byte 0 is
// 0, but byte 256 is (1792 + 1) & 0xFF = 1. A block that is lost, repeated or swapped therefore
// shows up in the comparison.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Writes in pieces of 4096 bytes, as attachments are filled.
void write_all(IStream* stream, const std::string& bytes) {
    // For 4097 bytes this writes 4096 and then 1; for size 0 it writes nothing, leaving an empty
    // value. The ASSERT macros return from this function only, so the caller carries on after a
    // failure.
    for (size_t at = 0; at < bytes.size(); at += 4096) {
        ULONG written = 0;
        ULONG n = static_cast<ULONG>(std::min<size_t>(4096, bytes.size() - at));
        ASSERT_EQ(stream->Write(bytes.data() + at, n, &written), S_OK);
        ASSERT_EQ(written, n);
    }
}

// Reads in pieces of 256 bytes until a short read, as the mail library does;
// `reads` counts the calls.
std::string read_all(IStream* stream, int& reads) {
    std::string bytes;
    char buffer[256];
    ULONG got = 0;
    reads = 0;
    // A full buffer doesn't tell whether more follows, so data that is an exact multiple of 256
    // bytes costs one more read, which gives 0 bytes. EXPECT is used because ASSERT needs a
    // function returning void.
    do {
        EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
        ++reads;
        bytes.append(buffer, got);
    } while (got == sizeof buffer);
    return bytes;
}

// A stream that modifies the message's subject; empty when it does not open.
ComPtr<IStream> subject_stream(IMessage* message) {
    ComPtr<IStream> stream;
    EXPECT_EQ(message->OpenProperty(PR_SUBJECT_W, &IID_IStream, 0, MAPI_MODIFY,
                                    stream.put_as<IUnknown>()),
              S_OK);
    return stream;
}

// The parameter is the size in bytes and the property tag to stream.
class Streams : public MapiTest, public ::testing::WithParamInterface<std::tuple<size_t, ULONG>> {};

TEST_P(Streams, WhatIsWrittenIsReadBackWhole) {
    auto [size, tag] = GetParam();
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"stream");
    std::string bytes = pattern(size);
    {
        ComPtr<IStream> stream;
        ASSERT_EQ(message->OpenProperty(tag, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                        stream.put_as<IUnknown>()),
                  S_OK);
        write_all(stream.get(), bytes);
        // Released without Commit: what was written is kept all the same.
    }
    ComPtr<IMessage> reopened = open_message(entry_id(message.get()));
    ComPtr<IStream> reader;
    ASSERT_EQ(reopened->OpenProperty(tag, &IID_IStream, 0, 0, reader.put_as<IUnknown>()), S_OK);
    int reads = 0;
    EXPECT_EQ(read_all(reader.get(), reads), bytes);
    // Full pieces plus the short read that ends the loop: 4096 bytes take 16 + 1 reads, 4097 also
    // take 17, and an empty value takes one.
    EXPECT_EQ(reads, static_cast<int>(size / 256 + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Streams,
    ::testing::Combine(::testing::Values(0, 256, 4096, 4097, 65536, 65537, 300000,
                                         ce::mapi::store::kFileValueSize - 1,
                                         ce::mapi::store::kFileValueSize + 300),
                       ::testing::Values(PR_ATTACH_DATA_BIN, PR_CE_MIME_TEXT, PR_BODY_W)));

TEST_F(MapiTest, StringPropertyStreamsAsItsStoredCodeUnits) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"H\u00e9llo");
    ComPtr<IStream> stream;
    ASSERT_EQ(message->OpenProperty(PR_SUBJECT_W, &IID_IStream, 0, 0, stream.put_as<IUnknown>()),
              S_OK);
    int reads = 0;
    std::u16string expected = u"H\u00e9llo";
    // Five UTF-16 units give ten bytes, with no terminating zero in the stream.
    EXPECT_EQ(read_all(stream.get(), reads),
              std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));

    // A body written with its terminating zero reads back with it, and
    // GetProps gives the text.
    std::u16string body = u"body";
    ComPtr<IStream> writer;
    // A null interface identifier is accepted here and gives a stream as well.
    ASSERT_EQ(message->OpenProperty(PR_BODY_W, nullptr, 0, MAPI_CREATE | MAPI_MODIFY,
                                    writer.put_as<IUnknown>()),
              S_OK);
    // Four letters and the terminator make (4 + 1) * 2 = 10 bytes, the length read back at the
    // end.
    ASSERT_EQ(writer->Write(body.c_str(), static_cast<ULONG>((body.size() + 1) * 2), nullptr),
              S_OK);
    ASSERT_EQ(writer->Commit(0), S_OK);
    EXPECT_EQ(text(prop(message.get(), PR_BODY_W)), u"body");
    ASSERT_EQ(message->OpenProperty(PR_BODY_W, &IID_IStream, 0, 0, stream.put_as<IUnknown>()),
              S_OK);
    EXPECT_EQ(read_all(stream.get(), reads).size(), 10u);
}

TEST_F(MapiTest, CreatingAStreamEmptiesThePropertyEvenWithoutWrites) {
    ComPtr<IAttach> attach;
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"a");
    ASSERT_EQ(message->CreateAttach(nullptr, 0, nullptr, attach.put()), S_OK);
    std::string old = "old data";
    SPropValue value{PR_ATTACH_DATA_BIN, 0, {}};
    value.Value.bin = binary(old);
    ASSERT_EQ(attach->SetProps(1, &value, nullptr), S_OK);
    {
        ComPtr<IStream> stream;
        ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0,
                                       MAPI_CREATE | MAPI_MODIFY, stream.put_as<IUnknown>()),
                  S_OK);
    }
    SPropValue now = prop(attach.get(), PR_ATTACH_DATA_BIN);
    EXPECT_EQ(now.ulPropTag, PR_ATTACH_DATA_BIN);
    EXPECT_EQ(now.Value.bin.cb, 0u);
    // The property must exist with a length of zero, not be missing, and its pointer must still be
    // non-null.
    EXPECT_NE(now.Value.bin.lpb, nullptr);
}

TEST_F(MapiTest, StreamsRefuseWhatTheyCannotDo) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"s");
    ComPtr<IUnknown> object;
    EXPECT_EQ(message->OpenProperty(PR_BODY_W, &IID_IStream, 0, 0, object.put()), MAPI_E_NOT_FOUND);
    EXPECT_EQ(message->OpenProperty(PR_MESSAGE_FLAGS, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                    object.put()),
              MAPI_E_NO_SUPPORT);
    EXPECT_EQ(
        message->OpenProperty(PR_BODY_W, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, object.put()),
        MAPI_E_INTERFACE_NOT_SUPPORTED);
    // The body is still missing here, yet the answer is about the flags: they are checked before
    // the property is looked up.
    EXPECT_EQ(message->OpenProperty(PR_BODY_W, &IID_IStream, 0, 0x100, object.put()),
              MAPI_E_UNKNOWN_FLAGS);
    EXPECT_FALSE(object);

    ComPtr<IStream> reader;
    ASSERT_EQ(message->OpenProperty(PR_SUBJECT_W, &IID_IStream, 0, 0, reader.put_as<IUnknown>()),
              S_OK);
    EXPECT_EQ(reader->Write("x", 1, nullptr), MAPI_E_NO_ACCESS);
    char byte;
    EXPECT_EQ(reader->Read(nullptr, 1, nullptr), MAPI_E_INVALID_PARAMETER);
    LARGE_INTEGER back{};
    back.QuadPart = -1;
    EXPECT_EQ(reader->Seek(back, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    back.QuadPart = 0;
    ULARGE_INTEGER end{};
    EXPECT_EQ(reader->Seek(back, STREAM_SEEK_END, &end), S_OK);
    // The subject "s" is one UTF-16 unit, hence two bytes.
    EXPECT_EQ(end.QuadPart, 2u);
    // Starts at 7 so that the 0 below must come from Read; reading at the end succeeds with no
    // bytes.
    ULONG got = 7;
    EXPECT_EQ(reader->Read(&byte, 1, &got), S_OK);
    EXPECT_EQ(got, 0u);
}

TEST_F(MapiTest, ModifyingAStreamKeepsTheRestOfTheValue) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"abcd");
    ComPtr<IStream> stream = subject_stream(message.get());
    ASSERT_TRUE(stream);
    LARGE_INTEGER two{};
    two.QuadPart = 2;
    ASSERT_EQ(stream->Seek(two, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Write(u"X", 2, nullptr), S_OK);
    EXPECT_EQ(text(prop(message.get(), PR_SUBJECT_W)), u"abcd");
    ASSERT_EQ(stream->Commit(0), S_OK);
    EXPECT_EQ(text(prop(message.get(), PR_SUBJECT_W)), u"aXcd");
}

// A large value committed becomes a file of its own, which the stream then
// reads; writing over it makes a new value at the next commit and leaves
// the committed one as it is until then.
TEST_F(MapiTest, AStreamWritesOverAValueThatWentToAFileOfItsOwnIntoANewOne) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"large");
    const std::string bytes = pattern(ce::mapi::store::kFileValueSize);
    ComPtr<IStream> stream;
    ASSERT_EQ(message->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                    stream.put_as<IUnknown>()),
              S_OK);
    write_all(stream.get(), bytes);
    ASSERT_EQ(stream->Commit(0), S_OK);
    const auto stored = [&] {
        ComPtr<IMessage> reopened = open_message(entry_id(message.get()));
        ComPtr<IStream> reader;
        EXPECT_EQ(reopened->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0,
                                         reader.put_as<IUnknown>()),
                  S_OK);
        int reads = 0;
        return reader ? read_all(reader.get(), reads) : std::string();
    };

    LARGE_INTEGER origin{};
    ASSERT_EQ(stream->Seek(origin, STREAM_SEEK_SET, nullptr), S_OK);
    char head[256];
    ULONG got = 0;
    ASSERT_EQ(stream->Read(head, sizeof head, &got), S_OK);
    EXPECT_EQ(std::string(head, got), bytes.substr(0, sizeof head));

    ASSERT_EQ(stream->Seek(origin, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Write("HEAD", 4, nullptr), S_OK);
    ASSERT_EQ(stream->Read(head, 1, &got), S_OK);  // puts what was written in its file
    EXPECT_EQ(stored(), bytes);
    ASSERT_EQ(stream->Commit(0), S_OK);
    EXPECT_EQ(stored(), "HEAD" + bytes.substr(4));
}

// Writes that follow one another are gathered before they reach the
// stream's staging file; a write elsewhere, a read and the commit must each
// see every byte written before them. Each case is run against a string
// that takes the same writes.
TEST_F(MapiTest, WritesAnywhereInAStreamLandWhereTheyWereWritten) {
    struct Step {
        uint64_t seek;  // where the write starts
        size_t size;    // of bytes of the pattern, from the same offset
        char fill;      // 0: the pattern's own bytes; else this byte
    };
    const struct {
        const char* why;
        std::vector<Step> steps;
    } cases[] = {
        {"over bytes still gathered", {{0, 10000, 0}, {5000, 100, 'X'}, {9990, 20, 'Y'}}},
        {"over bytes already in the file", {{0, 300000, 0}, {1000, 10, 'X'}, {299999, 2, 'Y'}}},
        {"past the end, leaving a gap", {{0, 100, 0}, {70000, 300, 'X'}, {50, 10, 'Y'}}},
        {"backwards, each piece before the last", {{8192, 4096, 0}, {4096, 4096, 0}, {0, 4096, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"gathered");
        ComPtr<IStream> stream;
        ASSERT_EQ(message->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0,
                                        MAPI_CREATE | MAPI_MODIFY, stream.put_as<IUnknown>()),
                  S_OK);
        std::string expected;
        for (const Step& step : c.steps) {
            std::string bytes = pattern(step.seek + step.size).substr(step.seek);
            if (step.fill) bytes.assign(step.size, step.fill);
            if (expected.size() < step.seek + step.size) expected.resize(step.seek + step.size);
            expected.replace(step.seek, step.size, bytes);
            LARGE_INTEGER to{};
            to.QuadPart = static_cast<LONGLONG>(step.seek);
            ASSERT_EQ(stream->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
            ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
        }
        // Read back through the stream that wrote, before the commit.
        LARGE_INTEGER start{};
        ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        int reads = 0;
        EXPECT_EQ(read_all(stream.get(), reads), expected);
        ASSERT_EQ(stream->Commit(0), S_OK);
        stream.reset();

        ComPtr<IStream> reader;
        ASSERT_EQ(message->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0,
                                        reader.put_as<IUnknown>()),
                  S_OK);
        EXPECT_EQ(read_all(reader.get(), reads), expected);
    }
}

// Bytes a stream gathers reach its staging file later than the write that
// gave them: a staging file that cannot grow must still fail a write or the
// commit, and leave the value as it was, never store a part of it.
TEST_F(MapiTest, AStreamWhoseStagingFileCannotGrowKeepsTheOldValue) {
    ComPtr<IMessage> message = new_message(folder(PR_CE_IPM_INBOX_ENTRYID).get(), u"old");
    ComPtr<IStream> stream = subject_stream(message.get());
    ASSERT_TRUE(stream);
    const std::string bytes = pattern(300000);
    bool failed = false;
    {
        ce::testing::FileSizeLimit limit(100000);
        for (size_t at = 0; at < bytes.size() && !failed; at += 4096)
            failed = FAILED(stream->Write(bytes.data() + at, 4096, nullptr));
        failed = failed || FAILED(stream->Commit(0));
    }
    EXPECT_TRUE(failed);
    stream.reset();
    EXPECT_EQ(text(prop(open_message(entry_id(message.get())).get(), PR_SUBJECT_W)), u"old");
}

}  // namespace
}  // namespace mapi_test
