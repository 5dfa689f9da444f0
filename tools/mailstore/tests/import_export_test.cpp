// `mailstore import` and `mailstore export` as a user runs them: what reached
// the store is read back with `mailstore dump`.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ce/internal/codepage.h"
#include "ce/internal/u16.h"
#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"

namespace {

using Json = nlohmann::ordered_json;
using ce::testing::read_file;
using ce::testing::RunResult;
using ce::testing::TempDir;
using ce::testing::write_file;

// Ends with a slash, so the tests append bare file names.
const std::string kCorpus = std::string(CE_SOURCE_DIR) + "/tools/mailstore/tests/corpus/";

// Property tags as the dump writes them.
const char* const kSubject = "0x0037001F";
// The last four digits of a MAPI tag give the value's type: 001F is UTF-16 text, 0003 a 32-bit
// number, 000B a boolean, 0040 a time and 0102 binary. They decide how a test may read the value:
// text_of for text and times, get<int> for numbers, get<bool> for booleans and binary() for bytes.
const char* const kSenderName = "0x0C1A001F";
const char* const kSenderAddress = "0x0C1F001F";
const char* const kDeliveryTime = "0x0E060040";
const char* const kFlags = "0x0E070003";
const char* const kHasAttach = "0x0E1B000B";
const char* const kBody = "0x1000001F";
const char* const kMimeText = "0x81030102";
const char* const kRecipientType = "0x0C150003";
const char* const kDisplayName = "0x3001001F";
const char* const kAddressType = "0x3002001F";
const char* const kAddress = "0x3003001F";
const char* const kAttachSize = "0x0E200003";
const char* const kAttachData = "0x37010102";
const char* const kAttachFileName = "0x3704001F";
const char* const kAttachMethod = "0x37050003";

// Collects six bits per character and writes a byte whenever eight are there. For "YQ==", Y is 24
// and Q is 16, so the 12 bits hold 1552; shifted right by 4 that is 97, the letter a, and the 4
// bits left over are dropped.
std::string base64_decode(const std::string& text) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t v = kAlphabet.find(c);
        // Padding and line breaks are not in the alphabet and are passed over, as is any other
        // stray character, so damaged base64 shows up as different bytes rather than as an error.
        if (v == std::string::npos) continue;
        // At most 12 bits are pending at a time, so whatever the shift pushes out of the 32 has
        // been written already.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The bytes of a binary value in the dump: base64, or text in Windows-1252.
std::string binary(const Json& value) {
    if (value.contains("base64")) return base64_decode(value["base64"].get<std::string>());
    std::string bytes;
    for (const char16_t c : ce::to_utf16(value["text"].get<std::string>())) {
        unsigned char b = 0;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. A character without a Windows-1252 byte fails the test, and the loop goes on.
        EXPECT_TRUE(ce::utf16_to_cp1252(c, b));
        bytes += static_cast<char>(b);
    }
    return bytes;
}

// A store file in a fresh folder, worked on through the mailstore program.
class Store {
  public:
    // Settles the path and runs nothing, so a test has to make the store file itself, with init or
    // load.
    Store() : path_(dir_.file("store.db")) {}

    RunResult run(std::vector<std::string> args,
                  const ce::testing::RunOptions& options = {}) const {
        // The program and its --store option go in front, which leaves the caller's list to begin
        // with the subcommand.
        args.insert(args.begin(), {MAILSTORE_PATH, "--store", path_});
        return ce::testing::run(args, options);
    }
    // A failed ASSERT leaves this method but not the test that called it, which goes on with its
    // next line. The same holds for load.
    void init() const { ASSERT_EQ(run({"init"}).status, 0); }
    void load(const Json& fixture) const {
        write_file(dir_.file("fixture.json"), fixture.dump());
        const RunResult r = run({"load", dir_.file("fixture.json")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Each call runs the program again and parses a fresh snapshot, so a Json taken earlier does
    // not show later changes to the store.
    Json dump() const {
        const RunResult r = run({"dump"});
        EXPECT_EQ(r.status, 0) << r.err;
        return Json::parse(r.out);
    }
    // The folder at `path` ("Inbox", "A/A1") of the default store in a dump.
    static const Json& folder(const Json& dump, const std::string& path) {
        // The result is a reference into `dump`. A test that passes a temporary, as in
        // folder(store.dump(), "Inbox"), has to copy it into a Json within the same statement; one
        // that keeps a reference must hold the dump in a variable. The walk starts at the first
        // store listed, so the default store is expected there.
        const Json* node = &dump["stores"][0];
        size_t start = 0;
        while (start < path.size()) {
            const size_t end = std::min(path.find('/', start), path.size());
            const std::string name = path.substr(start, end - start);
            const Json* next = nullptr;
            for (const Json& f : (*node)["folders"])
                if (f["name"] == name) next = &f;
            // There is no folder to return a reference to, so the exception ends the test and
            // names the whole path.
            if (!next) throw std::runtime_error("no folder " + path);
            node = next;
            start = end + 1;
        }
        return *node;
    }
    const std::string& dir() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

  private:
    // Must stay above path_: members are initialized in the order of their declaration, and path_
    // is made from dir_.
    TempDir dir_;
    std::string path_;
};

std::string text_of(const Json& props, const char* tag) {
    // The marker keeps an absent property apart from an empty one in comparisons. Times are
    // strings in the dump as well, so this reads them too.
    return props.contains(tag) ? props[tag].get<std::string>() : std::string("<missing>");
}

// Recipients of a dumped message as "type:address:display:addrtype;...".
std::string recipients_of(const Json& message) {
    std::string out;
    // Rows stay in stored order, so comparing two results checks the order as well as the values.
    // The leading number is the MAPI type: 1 for To, 2 for Cc, 3 for Bcc.
    for (const Json& r : message["recipients"]) {
        const Json& p = r["props"];
        out += std::to_string(p[kRecipientType].get<int>()) + ":" + text_of(p, kAddress) + ":" +
               text_of(p, kDisplayName) + ":" + text_of(p, kAddressType) + ";";
    }
    return out;
}

// Takes one source of each kind in a single run: four single messages, an mbox with three and a
// Maildir with three, which makes the ten. The messages are expected in the order of the sources
// on the command line, so `expected` is matched to them by index.
TEST(MailstoreImport, TheCorpusReachesTheStore) {
    Store store;
    store.init();
    const RunResult r =
        store.run({"import", kCorpus + "plain.eml", kCorpus + "multipart-attachments.eml",
                   kCorpus + "received-only.eml", kCorpus + "html-only.eml",
                   kCorpus + "escaped.mbox", kCorpus + "maildir"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("imported 10 messages into Inbox"), std::string::npos) << r.out;

    const Json inbox = Store::folder(store.dump(), "Inbox");
    // An ASSERT, because the loop below indexes the messages by position and must not run past
    // their end.
    ASSERT_EQ(inbox["messages"].size(), 10u);
    struct Expected {
        const char* subject;
        const char* sender_name;
        const char* sender_address;
        const char* time;
        // Bit 0x1 means read and 0x10 means has attachments. The separate has-attachment property
        // is checked against the second bit, so the two cannot drift apart unnoticed.
        int flags;
        const char* body;
    } expected[] = {
        {"Lunch on Friday", "Ann Example", "ann@example.org", "2024-03-05T13:30:00Z", 0,
         "Hi Bob,\r\n\r\nshall we meet at noon?\r\n\r\nAnn\r\n"},
        {"Report and data", "Ann Example", "ann@example.org", "2024-03-06T09:00:00Z", 0x10,
         "The report is attached.\r\n"},
        {"No date header", "sender@example.net", "sender@example.net", "2024-03-11T07:45:30Z", 0,
         "Body.\r\n"},
        {"Newsletter", "News", "news@example.com", "2024-03-13T06:00:00Z", 0,
         "Spring news\r\n\r\nCaf\u00e9 & bakery\u00a0open \u2013 from Monday.\r\n\r\n- Bread\r\n- "
         "Cakes "
         "<fresh>\r\n\r\nLine one\r\nLine two\r\n\r\nPrice: 5\u20ac"},
        {"First in the mbox", "ann@example.org", "ann@example.org", "2024-03-18T10:00:00Z", 0x1,
         "A line that started with From:\r\nFrom here on, it was escaped.\r\n>From this one "
         "twice.\r\n"
         "> From this one is a quote, not an escape.\r\n"},
        {"Second in the mbox", "bob@example.com", "bob@example.com", "2024-03-18T11:00:00Z", 0,
         "No escaping here.\r\n"},
        {"Third in the mbox", "carol@example.net", "carol@example.net", "2024-03-18T12:00:00Z", 0,
         "Last message.\r\n"},
        {"Maildir read", "ann@example.org", "ann@example.org", "2024-03-09T16:00:00Z", 0x1,
         "Already read.\r\n"},
        {"Maildir replied but unread", "ann@example.org", "ann@example.org", "2024-03-09T16:01:40Z",
         0, "Seen flag missing, so unread; the Status header is not the Maildir's word.\r\n"},
        {"Maildir new", "ann@example.org", "ann@example.org", "2024-03-09T16:03:20Z", 0,
         "Not yet seen.\r\n"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Json& p = inbox["messages"][i]["props"];
        SCOPED_TRACE(expected[i].subject);
        // Sender names equal to the address in the table belong to senders without a name of their
        // own, for whom the address is stored twice.
        EXPECT_EQ(text_of(p, kSubject), expected[i].subject);
        EXPECT_EQ(text_of(p, kSenderName), expected[i].sender_name);
        EXPECT_EQ(text_of(p, kSenderAddress), expected[i].sender_address);
        EXPECT_EQ(text_of(p, kDeliveryTime), expected[i].time);
        EXPECT_EQ(p[kFlags].get<int>(), expected[i].flags);
        EXPECT_EQ(p[kHasAttach].get<bool>(), (expected[i].flags & 0x10) != 0);
        EXPECT_EQ(text_of(p, kBody), expected[i].body);
    }

    const Json& plain = inbox["messages"][0];
    // The list covers all three recipient types, recipients without a name, who are shown by their
    // address, and a display name with a comma in it, which must not be split into two recipients.
    EXPECT_EQ(recipients_of(plain),
              "1:bob@example.com:Bob Builder:SMTP;1:carol@example.net:carol@example.net:SMTP;"
              "2:dave@example.com:dave@example.com:SMTP;2:eve@example.com:Eve, Q.:SMTP;"
              "3:frank@example.org:frank@example.org:SMTP;");
    // The stored MIME text has to equal the file byte for byte, since export writes it out again
    // as it stands.
    EXPECT_EQ(binary(plain["props"][kMimeText]), read_file(kCorpus + "plain.eml"));

    const Json& attachments = inbox["messages"][1]["attachments"];
    ASSERT_EQ(attachments.size(), 3u);
    // Each of the 256 byte values four times, 1024 bytes in all, so that a value changed by
    // decoding, by the store or by the dump would show.
    std::string bytes;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const std::pair<const char*, std::string> files[] = {
        {"data.bin", bytes},
        {"notes.txt", "line one\r\nline two = 2\r\n"},
        {"attachment-3.png", std::string("\x89PNG\r\n\x1a\n", 8)}};
    for (size_t i = 0; i < 3; ++i) {
        const Json& a = attachments[i]["props"];
        EXPECT_EQ(text_of(a, kAttachFileName), files[i].first);
        // Method 1 is attachment by value: the bytes lie in the data property itself. The size
        // property has to equal the number of those bytes.
        EXPECT_EQ(a[kAttachMethod].get<int>(), 1);
        EXPECT_EQ(a[kAttachSize].get<size_t>(), files[i].second.size());
        EXPECT_EQ(binary(a[kAttachData]), files[i].second) << files[i].first;
    }
}

TEST(MailstoreImport, EncodedFileNamesAndTheTimeOfImport) {
    Store store;
    store.init();
    // Taken before and after the run, so the time of import must lie between them, however long
    // the program takes.
    const auto before = std::chrono::system_clock::now();
    ASSERT_EQ(store.run({"import", kCorpus + "encoded-words.eml", kCorpus + "no-date.eml"}).status,
              0);
    const auto after = std::chrono::system_clock::now();
    const Json inbox = Store::folder(store.dump(), "Inbox");

    std::vector<std::string> names;
    for (const Json& a : inbox["messages"][0]["attachments"])
        names.push_back(text_of(a["props"], kAttachFileName));
    // The names are compared after decoding, as UTF-8, and in the order of the parts. The last is
    // expected as a bare name without any folder in it.
    EXPECT_EQ(names,
              (std::vector<std::string>{"\u00dcbersicht M\u00e4rz.pdf", "Gr\u00f6\u00dfe.txt",
                                        "Sch\u00f6ne lange Datei.dat", "passwd"}));
    EXPECT_EQ(text_of(inbox["messages"][0]["props"], kSenderName), "Andr\u00e9");

    // A message that names no time gets the time of its import.
    const std::string stamp = text_of(inbox["messages"][1]["props"], kDeliveryTime);
    // Writes times the way the dump does. With fixed widths from year down to second, comparing
    // the strings compares the times. Both bounds lose their fraction of a second, like the stored
    // time, so an import within the second of `before` still passes.
    auto format = [](std::chrono::system_clock::time_point t) {
        const time_t seconds = std::chrono::system_clock::to_time_t(t);
        struct tm utc {};
        gmtime_r(&seconds, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
        return std::string(text);
    };
    EXPECT_GE(stamp, format(before));
    EXPECT_LE(stamp, format(after));
}

TEST(MailstoreImport, AFolderByPathOrNone) {
    Store store;
    // This store has no Inbox, so the import without --folder further down has nowhere to go. The
    // exit status tells the cases apart: 1 for a folder that does not exist, 2 for a command line
    // without sources.
    store.load(Json::parse(R"({"stores": [{"name": "ActiveSync", "default": true,
        "folders": [{"name": "A", "folders": [{"name": "A1"}]}]}]})"));
    EXPECT_EQ(store.run({"import", "--folder", "A/A1", kCorpus + "plain.eml"}).status, 0);
    const RunResult missing = store.run({"import", "--folder", "A/B", kCorpus + "plain.eml"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no folder \"A/B\""), std::string::npos) << missing.err;
    const RunResult no_inbox = store.run({"import", kCorpus + "plain.eml"});
    EXPECT_EQ(no_inbox.status, 1) << "a store without an Inbox takes nothing by default";

    const Json dump = store.dump();
    EXPECT_EQ(Store::folder(dump, "A/A1")["messages"].size(), 1u);
    // The import into "A/B" must neither fall back to the parent nor leave anything in it.
    EXPECT_EQ(Store::folder(dump, "A")["messages"].size(), 0u);
    EXPECT_EQ(store.run({"import"}).status, 2);
}

TEST(MailstoreImport, DamagedSourcesAreReportedAndTheRestGoesIn) {
    Store store;
    store.init();
    write_file(store.file("empty.eml"), "");
    std::filesystem::create_directory(store.file("not-a-maildir"));
    // Good and bad sources are mixed on purpose, with a good one last: an import that stopped at
    // the first failure would not reach it. The truncated message counts as imported, which gives
    // two imported and three skipped, and the skipped ones alone make the exit status 1.
    const RunResult r =
        store.run({"import", store.file("empty.eml"), kCorpus + "truncated.eml",
                   store.file("missing.eml"), store.file("not-a-maildir"), kCorpus + "plain.eml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("imported 2 messages"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("skipped 3:"), std::string::npos) << r.out;
    // The report puts the source in front of the reason. For the file that does not exist the
    // reason names the path again, so it appears twice. The reason for the plain folder is left
    // open.
    for (const std::string& line :
         {store.file("empty.eml") + ": empty message",
          store.file("missing.eml") + ": " + store.file("missing.eml") + ": no such file or folder",
          store.file("not-a-maildir") + ": "})
        EXPECT_NE(r.out.find("  " + line), std::string::npos) << line << "\n" << r.out;

    const Json inbox = Store::folder(store.dump(), "Inbox");
    ASSERT_EQ(inbox["messages"].size(), 2u);
    EXPECT_EQ(text_of(inbox["messages"][0]["props"], kSubject), "Cut short");
    const Json& partial = inbox["messages"][0]["attachments"][0]["props"];
    EXPECT_EQ(text_of(partial, kAttachFileName), "partial.bin");
    // The attachment that was cut off is kept with the 45 bytes that could be decoded.
    EXPECT_EQ(partial[kAttachSize].get<int>(), 45);
    EXPECT_EQ(text_of(inbox["messages"][1]["props"], kSubject), "Lunch on Friday");
}

// Removes the MIME text of every message in a dump, so that export must build
// each message from its properties.
void drop_mime_text(Json& node) {
    if (node.is_object()) {
        // Erasing by key does nothing where the tag is absent, so stores, folders, recipients and
        // attachments can go through the same line as messages.
        if (node.contains("props") && node["props"].is_object()) node["props"].erase(kMimeText);
        // Goes down into every value rather than along known keys, so it reaches messages in
        // folders nested to any depth.
        for (auto& [key, value] : node.items()) drop_mime_text(value);
    } else if (node.is_array()) {
        for (Json& item : node) drop_mime_text(item);
    }
}

// Loads what `from` holds into `to` without the MIME texts and exports the
// Inbox to `to`'s folder "out", so that every message is built from its
// properties.
RunResult export_built(const Store& from, const Store& to) {
    // The dump is a copy, so `from` keeps its MIME texts. `to` is passed without init, since load
    // makes its file. The exported files land in the temporary folder of `to`, where the callers
    // look for them.
    Json without_mime = from.dump();
    drop_mime_text(without_mime);
    to.load(without_mime);
    return to.run({"export", "--folder", "Inbox", to.file("out")});
}

// What a round trip keeps of a message.
struct Kept {
    // Delivery time, flags and attachment types are not part of this; the HTML round trip further
    // down compares those. The defaulted comparison covers each field, and the attachments as name
    // and bytes, in order.
    std::string subject, sender, recipients, body;
    std::vector<std::pair<std::string, std::string>> attachments;
    bool operator==(const Kept&) const = default;
};

std::vector<Kept> kept(const Json& folder) {
    std::vector<Kept> out;
    for (const Json& m : folder["messages"]) {
        // The braces fill the fields in the order of their declaration, so a reordering of Kept
        // has to be followed here; as the first four are all strings, the compiler would not
        // notice.
        Kept k{text_of(m["props"], kSubject),
               text_of(m["props"], kSenderName) + " <" + text_of(m["props"], kSenderAddress) + ">",
               recipients_of(m),
               text_of(m["props"], kBody),
               {}};
        for (const Json& a : m["attachments"])
            k.attachments.emplace_back(text_of(a["props"], kAttachFileName),
                                       binary(a["props"][kAttachData]));
        out.push_back(std::move(k));
    }
    return out;
}

// GoogleTest finds this through the namespace of Kept, so it has to stay beside it. Without it a
// failed comparison would print raw bytes; here bodies are shown in full, and attachments as a
// count.
void PrintTo(const Kept& k, std::ostream* os) {
    *os << k.subject << " | " << k.sender << " | " << k.recipients << " | " << k.body << " | "
        << k.attachments.size() << " attachments";
}

// The messages pass through three stores: imported into the first, loaded without MIME text into
// the second, exported from there as built files and imported into the third. Whatever the builder
// writes, the parser has to read back to the same values.
TEST(MailstoreExport, BuiltMessagesComeBackTheSame) {
    Store first;
    first.init();
    ASSERT_EQ(first
                  .run({"import", kCorpus + "plain.eml", kCorpus + "multipart-attachments.eml",
                        kCorpus + "encoded-words.eml", kCorpus + "qp-latin1.eml",
                        kCorpus + "base64-utf8.eml", kCorpus + "html-only.eml",
                        kCorpus + "forwarded.eml"})
                  .status,
              0);
    Store second;
    const RunResult exported = export_built(first, second);
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.out.find("exported 7 of 7 messages"), std::string::npos) << exported.out;

    Store third;
    third.init();
    std::vector<std::string> args{"import"};
    // Exported files are numbered from 0001 in four digits. The fixed "000" gives that up to 9, so
    // a longer corpus list needs real padding here.
    for (int i = 1; i <= 7; ++i)
        args.push_back(second.file("out/000" + std::to_string(i) + ".eml"));
    const RunResult imported = third.run(args);
    ASSERT_EQ(imported.status, 0) << imported.out;

    // Compares with the second store rather than the first, since its values are the ones the
    // export read.
    const std::vector<Kept> before = kept(Store::folder(second.dump(), "Inbox"));
    const std::vector<Kept> after = kept(Store::folder(third.dump(), "Inbox"));
    // Two empty lists would compare equal, so the number is checked first.
    ASSERT_EQ(before.size(), 7u);
    EXPECT_EQ(after, before);

    // Built messages name themselves the same way at every export.
    const RunResult again = second.run({"export", "--folder", "Inbox", second.file("again")});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(read_file(second.file("again/0002.eml")).substr(0, 400).find("Message-Id:") !=
                  std::string::npos,
              true);
    // Gives the whole header line without its line end, or an empty string when there is none. Two
    // files without the header would therefore compare equal, which is why its presence in
    // again/0002.eml is checked beforehand.
    auto message_id = [](const std::string& text) {
        const size_t at = text.find("Message-Id: ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(message_id(read_file(second.file("again/0002.eml"))),
              message_id(read_file(second.file("out/0002.eml"))));
    // Equal IDs at every export would also come from a constant, so two different messages must
    // have different ones.
    EXPECT_NE(message_id(read_file(second.file("out/0001.eml"))),
              message_id(read_file(second.file("out/0002.eml"))));
}

// The counterpart to the test above: here the MIME text stays in the store, and export has to copy
// it instead of building a message. One of the files has 8-bit text, so a conversion of character
// sets on the way would change its bytes.
TEST(MailstoreExport, MessagesWithTheirMimeTextAreWrittenAsTheyCame) {
    Store store;
    store.init();
    ASSERT_EQ(
        store.run({"import", kCorpus + "latin1-8bit.eml", kCorpus + "multipart-attachments.eml"})
            .status,
        0);
    ASSERT_EQ(store.run({"export", "--folder", "Inbox", store.file("out")}).status, 0);
    EXPECT_EQ(read_file(store.file("out/0001.eml")), read_file(kCorpus + "latin1-8bit.eml"));
    EXPECT_EQ(read_file(store.file("out/0002.eml")),
              read_file(kCorpus + "multipart-attachments.eml"));
    // Two messages give two files and no more.
    EXPECT_FALSE(std::filesystem::exists(store.file("out/0003.eml")));

    // Leaving out the target or the --folder option is a wrong command line, status 2; a
    // well-formed command naming a folder that does not exist fails with 1.
    EXPECT_EQ(store.run({"export", "--folder", "Inbox"}).status, 2);
    EXPECT_EQ(store.run({"export", store.file("out")}).status, 2);
    EXPECT_EQ(store.run({"export", "--folder", "Nowhere", store.file("out")}).status, 1);
}

// A sendmail that writes its arguments and input to $FAKE_SENDMAIL_LOG and
// refuses (exit 75) a message that asks for it.
const char* const kFakeSendmail = R"(#!/bin/sh
n=$(ls "$FAKE_SENDMAIL_LOG" | grep -c argv)
printf '%s\n' "$0" "$@" > "$FAKE_SENDMAIL_LOG/$n.argv"
cat > "$FAKE_SENDMAIL_LOG/$n.stdin"
if grep -q "please refuse" "$FAKE_SENDMAIL_LOG/$n.stdin"; then exit 75; fi
exit 0
)";

// The flags decide whether the message counts as submitted, and `to` becomes the address of its
// first recipient. Subject and address go in unchanged, line breaks included, so a test can see
// what export does with them.
Json outbox_message(const std::string& subject, int flags, const std::string& to) {
    Json m;
    // The body ends with its terminator, as a composing writer may store it.
    m["props"] = {{kSubject, subject},
                  {kFlags, flags},
                  {kBody, "Text of " + subject + "\r\n" + std::string(1, '\0')}};
    // Json::array is needed because nlohmann::json turns a brace list of pairs that each begin
    // with a string into an object. The second recipient is a Bcc with an empty name, so its
    // header is expected to hold the bare address.
    m["recipients"] = Json::array(
        {{{"props",
           {{kRecipientType, 1}, {kAddress, to}, {kDisplayName, "Bob"}, {kAddressType, "SMTP"}}}},
         {{"props",
           {{kRecipientType, 3},
            {kAddress, "hidden@example.org"},
            {kDisplayName, ""},
            {kAddressType, "SMTP"}}}}});
    m["attachments"] = Json::array({{{"props",
                                      {{kAttachMethod, 1},
                                       {kAttachFileName, "a.txt"},
                                       {kAttachData, {{"text", "attached"}}}}}}});
    return m;
}

// A store with an Outbox holding `messages` and an empty Sent Items.
Json outbox_fixture(const std::vector<Json>& messages) {
    Json outbox{{"name", "Outbox"}, {"messages", messages}};
    // The two properties on the store name the folders by role, and the fixture gives a folder's
    // name where the store will hold its entry ID. Sending depends on them to find where messages
    // are taken from and where they go afterwards.
    return Json{
        {"stores", Json::array({{{"name", "ActiveSync"},
                                 {"default", true},
                                 {"props",
                                  {{"0x35E20102", {{"folder", "Outbox"}}},
                                   {"0x35E40102", {{"folder", "Sent Items"}}}}},
                                 {"folders", Json::array({outbox, {{"name", "Sent Items"}}})}}})}};
}

// The flags are sums of MAPI bits: 0x20 from me, 0x08 unsent, 0x04 submitted. So 0x2C is waiting
// to be sent, while 0x28 was composed but not submitted and must stay untouched. A sent message
// keeps 0x20 alone.
TEST(MailstoreExport, SendmailTakesTheSubmittedMessagesOfTheOutbox) {
    Store store;
    store.load(outbox_fixture({
        outbox_message("first to send", 0x2C, "bob@example.com"),
        outbox_message("only created here", 0x28, "bob@example.com"),
        outbox_message("please refuse", 0x2C, "bob@example.com"),
        outbox_message("header\r\nBcc: evil@example.com", 0x2C, "bob@example.com"),
        outbox_message("bad address", 0x2C, "bob@example.com\r\nBcc: evil@example.com"),
    }));
    const std::string script = store.file("fake-sendmail");
    write_file(script, kFakeSendmail);
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    // The script lists this folder to count its .argv files and does not make it, so it must exist
    // before the run. The count is taken before the script writes its own file, so the runs are
    // numbered from 0.
    std::filesystem::create_directory(store.file("log"));

    ce::testing::RunOptions options;
    options.env = {{"MAILSTORE_SENDMAIL", script}, {"FAKE_SENDMAIL_LOG", store.file("log")}};
    const RunResult r = store.run({"export", "--sendmail"}, options);
    EXPECT_EQ(r.status, 1) << "a message was refused";
    // Of the five messages one was not submitted and is in neither count. Sent are the first one
    // and the one with the line break in its subject; refused are the one the script turns down
    // with 75 and the one whose address contains a line break.
    EXPECT_NE(r.out.find("sent 2 messages, 2 refused"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("\"please refuse\") not sent"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unsafe recipient address"), std::string::npos) << r.err;

    // Three messages reached the program (the unsafe address never did),
    // each with exactly "-t -i" and the message on its input.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read_file(store.file("log/" + std::to_string(i) + ".argv")),
                  script + "\n-t\n-i\n");
    // Run 0 is the first message, 1 the refused one and 2 the one with the line break in its
    // subject. A fourth run would mean that the bad address or the unsubmitted message had been
    // handed over.
    EXPECT_FALSE(std::filesystem::exists(store.file("log/3.argv")));
    const std::string sent = read_file(store.file("log/0.stdin"));
    EXPECT_EQ(sent.find('\0'), std::string::npos) << "the terminator is not text";
    // The program gets plain "\n" line ends, unlike the stored text. The Bcc line has to be there,
    // since with -t sendmail takes the recipients from the headers. The last part is "attached" in
    // base64.
    for (const char* part :
         {"To: Bob <bob@example.com>\n", "Bcc: hidden@example.org\n", "Subject: first to send\n",
          "Text of first to send\n", "filename=a.txt", "YXR0YWNoZWQ="})
        EXPECT_NE(sent.find(part), std::string::npos) << part << "\n" << sent;
    const std::string folded = read_file(store.file("log/2.stdin"));
    // The first blank line ends the headers, so a match further down in the body cannot affect the
    // checks.
    const std::string headers = folded.substr(0, folded.find("\n\n"));
    EXPECT_EQ(headers.find("\nBcc: evil"), std::string::npos) << folded;
    // Each of the two line-break characters became a space, hence the double space, and the rest
    // of the subject stays on the same line instead of starting a header of its own.
    EXPECT_NE(headers.find("\nSubject: header  Bcc: evil@example.com\n"), std::string::npos)
        << folded;

    const Json dump = store.dump();
    std::vector<std::pair<std::string, int>> left, moved;
    for (const Json& m : Store::folder(dump, "Outbox")["messages"])
        left.emplace_back(text_of(m["props"], kSubject), m["props"][kFlags].get<int>());
    for (const Json& m : Store::folder(dump, "Sent Items")["messages"])
        moved.emplace_back(text_of(m["props"], kSubject), m["props"][kFlags].get<int>());
    // A refused message stays in the Outbox with its flags as they were, so it is still marked as
    // submitted for a later run.
    EXPECT_EQ(left,
              (std::vector<std::pair<std::string, int>>{
                  {"only created here", 0x28}, {"please refuse", 0x2C}, {"bad address", 0x2C}}));
    // Moved messages lose the unsent and submitted bits, 0x2C becoming 0x20. The subject keeps its
    // line break in the store: the spaces are put in for the outgoing message alone.
    EXPECT_EQ(moved, (std::vector<std::pair<std::string, int>>{
                         {"first to send", 0x20}, {"header\r\nBcc: evil@example.com", 0x20}}));
}

// A program that cannot be started has to count as a refusal: the message is still in the Outbox,
// nothing is in Sent Items, and the error names the path that was tried.
TEST(MailstoreExport, ASendmailThatCannotRunRefusesAndKeepsTheMessage) {
    Store store;
    store.load(outbox_fixture({outbox_message("waiting", 0x2C, "bob@example.com")}));
    ce::testing::RunOptions options;
    options.env = {{"MAILSTORE_SENDMAIL", store.file("no-such-program")}};
    const RunResult r = store.run({"export", "--sendmail"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot run " + store.file("no-such-program")), std::string::npos)
        << r.err;
    const Json dump = store.dump();
    EXPECT_EQ(Store::folder(dump, "Outbox")["messages"].size(), 1u);
    EXPECT_EQ(Store::folder(dump, "Sent Items")["messages"].size(), 0u);
}

}  // namespace

namespace {

// An import run again, after an interruption or by mistake, adds only what
// the folder lacks; a message that differs in any byte is new mail.
TEST(MailstoreImport, ARunAgainAddsOnlyWhatIsMissing) {
    Store store;
    store.init();
    const RunResult first = store.run({"import", kCorpus + "plain.eml", kCorpus + "escaped.mbox"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // Four messages, one from the file and three from the mbox. Taking the number from the store
    // keeps the checks below right if the corpus grows.
    const size_t before = Store::folder(store.dump(), "Inbox")["messages"].size();

    std::string changed = read_file(kCorpus + "plain.eml");
    // Replaces the last byte with one that surely differs, so the length stays the same and the
    // content alone tells the two messages apart.
    changed.back() = changed.back() == 'x' ? 'y' : 'x';
    write_file(store.file("changed.eml"), changed);
    // The known sources come in another order than before, so recognizing them cannot depend on
    // position. New are the HTML message and the changed copy, which makes two.
    const RunResult again = store.run({"import", kCorpus + "escaped.mbox", kCorpus + "plain.eml",
                                       kCorpus + "html-only.eml", store.file("changed.eml")});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("imported 2 messages into Inbox"), std::string::npos) << again.out;
    EXPECT_NE(
        again.out.find("left out " + std::to_string(before) + " messages that Inbox already holds"),
        std::string::npos)
        << again.out;
    EXPECT_EQ(Store::folder(store.dump(), "Inbox")["messages"].size(), before + 2);
}

const char* const kAttachMimeTag = "0x370E001F";
const char* const kAttachContentId = "0x3712001F";
const char* const kOwnerName = "0x81F0001F";
const char* const kOwnerAddress = "0x81F1001F";

// An HTML message as desktop programs write it: a plain and an HTML
// alternative, the HTML with two inline images, and a PDF beside it.
const char* const kHtmlWithImagesAndPdf =
    "From: Ann Example <ann@example.org>\r\n"
    "To: Bob <bob@example.com>, \"System Administrator\"@example.com\r\n"
    "Subject: Plans =?utf-8?q?f=C3=BCr?= May\r\n"
    "Date: Tue, 7 May 2024 08:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"mixed\"\r\n"
    "\r\n"
    "--mixed\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
    "\r\n"
    "--alt\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "The plans, with two pictures.\r\n"
    "--alt\r\n"
    "Content-Type: multipart/related; boundary=\"rel\"\r\n"
    "\r\n"
    "--rel\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>The plans, <img src=\"cid:map@ann\"> <img src=\"cid:site@ann\"></p>\r\n"
    "--rel\r\n"
    "Content-Type: image/png; name=\"map.png\"\r\n"
    "Content-ID: <map@ann>\r\n"
    "Content-Disposition: inline; filename=\"map.png\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "iVBORw0KGgptYXA=\r\n"
    "--rel\r\n"
    "Content-Type: image/jpeg\r\n"
    "Content-ID: <site@ann>\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "/9j/4AAQc2l0ZQ==\r\n"
    "--rel--\r\n"
    "--alt--\r\n"
    "--mixed\r\n"
    "Content-Type: application/pdf; name=\"plan.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"plan.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQKJeLjz9MK\r\n"
    "--mixed--\r\n";

// The attachments of a dumped message: name, type, Content-ID, bytes.
std::vector<std::vector<std::string>> parts_of(const Json& message) {
    std::vector<std::vector<std::string>> out;
    for (const Json& a : message["attachments"]) {
        const Json& p = a["props"];
        // An attachment without a Content-ID shows "<missing>" in the third place, which is what
        // the PDF is expected to have.
        out.push_back({text_of(p, kAttachFileName), text_of(p, kAttachMimeTag),
                       text_of(p, kAttachContentId), binary(p[kAttachData])});
    }
    return out;
}

TEST(MailstoreImport, TypesAndContentIdsReachTheStoreAndRepairsAreReported) {
    Store store;
    store.init();
    write_file(store.file("html.eml"), kHtmlWithImagesAndPdf);
    // No blank line parts the headers from the text, so the parser has to see for itself that "the
    // body" is not a header. This counts as a repair: the message goes in, the report names it,
    // and the exit status stays 0.
    write_file(store.file("joined.eml"), "From: a@example.org\nSubject: joined\nthe body\n");
    const RunResult r = store.run({"import", store.file("html.eml"), store.file("joined.eml")});
    EXPECT_EQ(r.status, 0) << "a repaired message is imported whole" << r.out;
    EXPECT_NE(r.out.find("imported 2 messages"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("repaired 1:\n  " + store.file("joined.eml") +
                         ": no blank line after the headers\n"),
              std::string::npos)
        << r.out;

    const Json inbox = Store::folder(store.dump(), "Inbox");
    ASSERT_EQ(inbox["messages"].size(), 2u);
    // Content-IDs are stored without their angle brackets. The second image has no file name, so
    // it gets one from its position and type, attachment-2.jpg. The byte strings carry explicit
    // lengths because the JPEG one contains a zero byte, at which a plain C string would end.
    EXPECT_EQ(parts_of(inbox["messages"][0]),
              (std::vector<std::vector<std::string>>{
                  {"map.png", "image/png", "map@ann", std::string("\x89PNG\r\n\x1a\nmap", 11)},
                  {"attachment-2.jpg", "image/jpeg", "site@ann",
                   std::string("\xff\xd8\xff\xe0\x00\x10site", 10)},
                  {"plan.pdf", "application/pdf", "<missing>", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"}}));
    // The stored body has "\r\n" although the file has bare "\n".
    EXPECT_EQ(text_of(inbox["messages"][1]["props"], kBody), "the body\r\n");
}

// Sends one message both ways: first with its MIME text, which must come out byte for byte, then
// rebuilt from its properties, where the bytes may differ but a new import has to give the same
// values.
TEST(MailstoreExport, AnHtmlMessageWithImagesAndAPdfComesBackWhole) {
    Store first;
    first.init();
    write_file(first.file("html.eml"), kHtmlWithImagesAndPdf);
    ASSERT_EQ(first.run({"import", first.file("html.eml")}).status, 0);
    const Json imported = Store::folder(first.dump(), "Inbox")["messages"][0];

    // As it came: the same bytes out, the same message in again.
    ASSERT_EQ(first.run({"export", "--folder", "Inbox", first.file("raw")}).status, 0);
    EXPECT_EQ(read_file(first.file("raw/0001.eml")), kHtmlWithImagesAndPdf);

    // Built from the stored values alone.
    Store second;
    const RunResult exported = export_built(first, second);
    ASSERT_EQ(exported.status, 0) << exported.err;
    Store third;
    third.init();
    const RunResult again = third.run({"import", second.file("out/0001.eml")});
    ASSERT_EQ(again.status, 0) << again.out;
    const Json reimported = Store::folder(third.dump(), "Inbox")["messages"][0];

    // Includes the delivery time and the flags, which the comparison through Kept leaves out.
    for (const char* tag :
         {kSubject, kSenderName, kSenderAddress, kDeliveryTime, kFlags, kHasAttach, kBody})
        EXPECT_EQ(reimported["props"][tag], imported["props"][tag]) << tag;
    EXPECT_EQ(recipients_of(reimported), recipients_of(imported));
    EXPECT_EQ(text_of(imported["props"], kSubject), "Plans f\u00fcr May");
    // Comparing the two imports alone would also pass if both were wrong in the same way, so
    // subject and body are checked against fixed text as well. The body has no line end, because
    // in MIME the one before a boundary belongs to the boundary.
    EXPECT_EQ(text_of(imported["props"], kBody), "The plans, with two pictures.");
    EXPECT_EQ(parts_of(reimported), parts_of(imported));
    EXPECT_EQ(parts_of(imported).size(), 3u);
}

TEST(MailstoreImport, SourcesAsMailProgramsLeaveThem) {
    TempDir dir;
    // The store lies in a subfolder that no line of this test makes, and init is not run, so the
    // import has to provide for both.
    const std::string store_path = dir.file("new/store.db");
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {MAILSTORE_PATH, "--store", store_path});
        return ce::testing::run(args);
    };
    write_file(dir.file("empty.mbox"), "");
    // Builds a Maildir folder holding one message; the "S" behind ":2," in the file name marks it
    // as seen. An empty `folder` puts the three subfolders directly into "mail", which makes that
    // the top of the tree.
    const auto maildir = [&](const std::string& folder, const std::string& subject) {
        for (const char* sub : {"cur", "new", "tmp"})
            std::filesystem::create_directories(dir.file("mail/" + folder + "/" + sub));
        write_file(dir.file("mail/" + folder + "/cur/1.host:2,S"),
                   "From: a@example.org\nSubject: " + subject + "\n\nbody\n");
    };
    maildir("", "top");
    maildir(".Sent", "sent one");
    // In a Maildir tree subfolders lie flat beside each other, and the dots in their names give
    // the nesting: ".Lists.rust" stands for rust inside Lists.
    maildir(".Lists.rust", "rust list");
    maildir(".Lists", "lists");

    // The store file does not exist yet: import makes it as init does.
    const RunResult r =
        run({"import", "--folder", "Archive", dir.file("empty.mbox"), dir.file("mail")});
    EXPECT_EQ(r.status, 1) << "no folder Archive in a new store" << r.out << r.err;
    // An mbox without messages is a valid empty source, unlike the empty .eml file above: status
    // 0, nothing imported and nothing reported as skipped.
    const RunResult empty = run({"import", dir.file("empty.mbox")});
    EXPECT_EQ(empty.status, 0) << empty.out << empty.err;
    EXPECT_NE(empty.out.find("imported 0 messages into Inbox"), std::string::npos) << empty.out;
    EXPECT_EQ(empty.out.find("skipped"), std::string::npos) << empty.out;

    // The folder given takes the place of the tree's top, and the subfolders are made below it,
    // one for each part of a dotted name.
    const RunResult tree = run({"import", "--folder", "Deleted Items", dir.file("mail")});
    EXPECT_EQ(tree.status, 0) << tree.out << tree.err;
    EXPECT_NE(tree.out.find("imported 4 messages"), std::string::npos) << tree.out;
    const RunResult dumped = run({"dump"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const Json dump = Json::parse(dumped.out);
    const std::pair<const char*, const char*> placed[] = {
        {"Deleted Items", "top"},
        {"Deleted Items/Sent", "sent one"},
        {"Deleted Items/Lists", "lists"},
        {"Deleted Items/Lists/rust", "rust list"},
    };
    for (const auto& [folder, subject] : placed) {
        const Json& f = Store::folder(dump, folder);
        ASSERT_EQ(f["messages"].size(), 1u) << folder;
        EXPECT_EQ(text_of(f["messages"][0]["props"], kSubject), subject) << folder;
    }
    // Neither the failed import into Archive nor the one into the other folder may leave anything
    // in the default place.
    EXPECT_EQ(Store::folder(dump, "Inbox")["messages"].size(), 0u);
}

TEST(MailstoreOwner, TheOwnerIsKeptAndSendsWhatTheDeviceComposed) {
    Store store;
    const RunResult init = store.run({"init", "--owner", "Ann Example <ann@example.org>"});
    ASSERT_EQ(init.status, 0) << init.err;
    const RunResult shown = store.run({"owner"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "Ann Example <ann@example.org>\n");
    Json dump = store.dump();
    EXPECT_EQ(text_of(dump["stores"][0]["props"], kOwnerName), "Ann Example");
    EXPECT_EQ(text_of(dump["stores"][0]["props"], kOwnerAddress), "ann@example.org");

    ASSERT_EQ(store.run({"owner", "\"Ann B. Example\" <ann.b@example.org>"}).status, 0);
    // The quotes come back because a dot in a display name requires them in a mail header; the
    // plain name above is printed without.
    EXPECT_EQ(store.run({"owner"}).out, "\"Ann B. Example\" <ann.b@example.org>\n");
    // Two mailboxes, none at all, and one with a line break inside. Each is refused with status 1,
    // and the check after it shows that the owner set before is still in place.
    for (const char* bad : {"Ann <ann@example.org>, Eve <eve@example.org>", "no address here",
                            "Ann <ann@example.org\nBcc: eve@example.org>"}) {
        const RunResult refused = store.run({"owner", bad});
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_EQ(store.run({"owner"}).out, "\"Ann B. Example\" <ann.b@example.org>\n") << bad;
    }

    // A message the device composed, without sender: the owner sends it.
    Json outbox{
        {"name", "Outbox"},
        {"messages", Json::array({{{"props", {{kSubject, "composed"}, {kFlags, 0x2C}}},
                                   {"recipients", Json::array({{{"props",
                                                                 {{kRecipientType, 1},
                                                                  {kAddress, "bob@example.com"},
                                                                  {kAddressType, "SMTP"}}}}})}}})}};
    // Dumped anew, because the earlier dump still holds the owner given to init. The owner is kept
    // in the store's own properties, so loading this dump into the second store takes it along.
    dump = store.dump();
    // Puts the prepared Outbox in place of the second folder that init made, so this line depends
    // on the order of folders in a new store.
    dump["stores"][0]["folders"][1] = outbox;
    Store second;
    second.load(dump);
    const RunResult exported = second.run({"export", "--folder", "Outbox", second.file("out")});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string text = read_file(second.file("out/0001.eml"));
    // The message has no sender property, so the From line can come from nowhere but the owner.
    EXPECT_NE(text.find("From: \"Ann B. Example\" <ann.b@example.org>\n"), std::string::npos)
        << text;
    EXPECT_EQ(store.run({"init", "--owner", "x@example.org"}).status, 1) << "the file exists";
}

}  // namespace
