// The attachments of the open message: their names, and saving them into a
// folder that the host application names.
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "ce/internal/u16.h"
#include "ce/mapicodes.h"
#include "ce/testing/pseudo_terminal.h"
#include "ce/testing/temp_dir.h"
#include "mail_fixture.h"

namespace quillon_test {
namespace {

namespace fs = std::filesystem;

// `count` bytes that differ from attachment to attachment (by `seed`) and
// hold zero bytes.
std::string data(size_t count, int seed) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += static_cast<char>((i * seed + seed) & 0xFF);
    return out;
}

// Every regular file below `folder`, by its path relative to it, with its
// bytes.
std::map<std::string, std::string> files_below(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            out[fs::relative(entry.path(), folder).string()] =
                ce::testing::read_file(entry.path().string());
    return out;
}

using Files = std::map<std::string, std::string>;

const std::string kReport = data(1000, 3);
const std::string kPhoto = data(300, 7);

class Attachments : public ::testing::Test {
  protected:
    // Message 1 has three attachments, message 2 none, message 3 two of the
    // same name, message 4 one without a file name after a named one.
    Json inbox() const {
        return Json::array({
            mail_message(
                {{tags::kSubject, "three"}}, Json::array(),
                Json::array({attachment("report.pdf", kReport), attachment("photo.jpg", kPhoto),
                             attachment("notes.txt", "")})),
            mail_message({{tags::kSubject, "none"}}),
            mail_message({{tags::kSubject, "twice"}}, Json::array(),
                         Json::array({attachment("same.txt", "the first, longer one"),
                                      attachment("same.txt", "second")})),
            mail_message({{tags::kSubject, "unnamed"}}, Json::array(),
                         Json::array({attachment("a.txt", "a"),
                                      Json{{"props", {{tags::kAttachData, binary("b")}}}}})),
        });
    }

    // The library with message `position` open.
    void open(const Quillon& q, int32_t position) {
        ASSERT_EQ(q.FindMessage(position), 1);
        ASSERT_TRUE(q.GetFieldValue(u"Subject").given);
    }

    ce::testing::TempDir dir_;
    std::string store_ = build_store(dir_, mail_fixture(inbox()));
    ce::testing::TempDir saved_;
};

TEST_F(Attachments, TheIndexChoosesNames) {
    struct Case {
        int32_t position;
        int32_t index;
        std::u16string names;
        int rows;  // rows fetched, the empty one that ends the table included
    };
    const Case cases[] = {
        {1, 0, u"report.pdf;photo.jpg;notes.txt", 4},
        {1, 1, u"report.pdf", 1},
        {1, 2, u"photo.jpg", 2},
        {1, 3, u"notes.txt", 3},
        {1, 4, u"", 4},
        {1, -1, u"", 4},
        {1, INT_MIN, u"", 4},
        {2, 0, u"", 1},
        {2, 1, u"", 1},
        {3, 0, u"same.txt;same.txt", 3},
        {4, 0, u"a.txt;", 3},
        {4, 2, u"", 2},
    };
    LoggedOn on(store_);
    for (const Case& c : cases) {
        SCOPED_TRACE("message " + std::to_string(c.position) + ", index " +
                     std::to_string(c.index));
        open(on.q, c.position);
        Trace trace(dir_);
        const Text names = on.q.GetAttachment(c.index, u"");
        EXPECT_TRUE(names.given);
        EXPECT_EQ(names.text, c.names);
        EXPECT_EQ(trace.count("IMAPITable::QueryRows"), c.rows);
        EXPECT_EQ(trace.count("IMessage::OpenAttach"), 0) << "nothing is saved";
        EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, S_OK));
    }
    EXPECT_EQ(files_below(saved_.path()), Files{});
}

// A folder with or without a final "\" gives the same files; only the
// chosen attachments are written, 256 bytes per read.
TEST_F(Attachments, ChosenAttachmentsAreSavedWhole) {
    LoggedOn on(store_);
    open(on.q, 1);
    const std::string all = saved_.file("all");
    const std::string one = saved_.file("one");
    fs::create_directory(all);
    fs::create_directory(one);
    Trace trace(dir_);
    EXPECT_EQ(on.q.GetAttachment(0, device_path(all).c_str()).text,
              u"report.pdf;photo.jpg;notes.txt");
    const size_t first = trace.size();
    EXPECT_EQ(on.q.GetAttachment(2, (device_path(one) + u"\\").c_str()).text, u"photo.jpg");
    EXPECT_EQ(files_below(saved_.path()), (Files{{"all/report.pdf", kReport},
                                                 {"all/photo.jpg", kPhoto},
                                                 {"all/notes.txt", ""},
                                                 {"one/photo.jpg", kPhoto}}));
    EXPECT_EQ(trace.count("IStream::Read", first), 2) << "256 and 44 bytes";
}

// A file that was there is replaced, not written over in part; within one
// save, the second attachment of a name gets a name of its own.
TEST_F(Attachments, AFileOfTheSameNameIsReplaced) {
    LoggedOn on(store_);
    ce::testing::write_file(saved_.file("same.txt"), std::string(100, 'x'));
    open(on.q, 3);
    EXPECT_EQ(on.q.GetAttachment(2, device_path(saved_.path()).c_str()).text, u"same.txt");
    EXPECT_EQ(files_below(saved_.path()), (Files{{"same.txt", "second"}}));
    EXPECT_EQ(on.q.GetAttachment(0, device_path(saved_.path()).c_str()).text, u"same.txt;same.txt");
    EXPECT_EQ(files_below(saved_.path()),
              (Files{{"same.txt", "the first, longer one"}, {"same-2.txt", "second"}}));
}

// A name that comes with mail never leads a file out of the folder: only
// its last plain component is used. The names given back are the mail's.
TEST_F(Attachments, HostileNamesStayInTheFolder) {
    const std::string inner = saved_.file("a/b/inner");
    fs::create_directories(inner);
    struct Case {
        std::string name;
        std::string saved_as;
    };
    const std::vector<Case> cases = {
        {"..\\..\\up-two.txt", "up-two.txt"},
        {"../../up-slash.txt", "up-slash.txt"},
        {"sub/../../../mixed.txt", "mixed.txt"},
        {saved_.file("absolute.txt"), "absolute.txt"},
        {"\\" + saved_.file("rooted.txt").substr(1), "rooted.txt"},
        {"C:drive.txt", "drive.txt"},
        {"C:\\Windows\\system.ini", "system.ini"},
        {"\\\\?\\C:\\x\\device.txt", "device.txt"},
        {"a\x01"
         "b\tc\x7F"
         ".txt",
         "a_b_c_.txt"},
        {"trailing\\", "attachment"},
        {"COM1:", "attachment-2"},
        {"..", "attachment-3"},
    };
    Json parts = Json::array();
    for (size_t i = 0; i < cases.size(); ++i)
        parts.push_back(attachment(cases[i].name, data(10 + i, static_cast<int>(i + 1))));
    // The names that become "attachment" are numbered in the order saved.
    Files expected;
    for (size_t i = 0; i < cases.size(); ++i)
        expected["a/b/inner/" + cases[i].saved_as] = data(10 + i, static_cast<int>(i + 1));
    std::u16string names;
    for (const Case& c : cases) names += (names.empty() ? u"" : u";") + u16(c.name);

    store_ = build_store(
        dir_, mail_fixture(Json::array({mail_message(Json::object(), Json::array(), parts)})),
        "hostile.db");
    LoggedOn on(store_);
    open(on.q, 1);
    EXPECT_EQ(on.q.GetAttachment(0, device_path(inner).c_str()).text, names);
    EXPECT_EQ(files_below(saved_.path()), expected);
}

// QN_GetAttachment works on the message opened last, not on the one at the
// cursor, and opens nothing itself.
TEST_F(Attachments, TheOpenMessageIsTheOneListed) {
    Quillon q(store_);
    ASSERT_EQ(q.MailLogin(), 1);
    q.SetFilterFlags(4095);
    Trace trace(dir_);
    EXPECT_EQ(q.GetAttachment(0, u"").text, u"") << "no message was opened yet";
    EXPECT_EQ(trace.count_prefix("IM"), 0);
    ASSERT_EQ(q.GetFirstMessage(), 1);
    EXPECT_EQ(q.GetAttachment(0, u"").text, u"");
    EXPECT_EQ(q.GetFieldValue(u"ID").text, u"1");
    EXPECT_EQ(q.GetNextMessage(), 2);
    const size_t moved = trace.size();
    EXPECT_EQ(q.GetAttachment(0, u"").text, u"report.pdf;photo.jpg;notes.txt");
    EXPECT_EQ(trace.count("IMAPISession::OpenEntry", moved), 0);
    EXPECT_EQ(q.GetFieldValue(u"Subject").text, u"none");
    EXPECT_EQ(q.GetAttachment(0, u"").text, u"");
}

// A failed table call ends the walk with the names gathered so far and its
// result as LastResult; a failure inside one save ends that save alone.
TEST_F(Attachments, FailuresEndTheWalkOrOneSave) {
    struct Case {
        const char* plan;
        std::u16string names;
        int32_t recorded;
        Files saved;
    };
    const std::vector<Case> cases = {
        {"IMessage::GetAttachmentTable#1=0x8004010F", u"", MAPI_E_NOT_FOUND, {}},
        {"IMAPITable::SetColumns#1=0x80040118", u"", MAPI_E_BAD_COLUMN, {}},
        {"IMAPITable::QueryRows#2=0x80040116",
         u"report.pdf",
         MAPI_E_DISK_ERROR,
         {{"report.pdf", kReport}}},
        {"IMessage::OpenAttach#1=0x8004010F",
         u"report.pdf;photo.jpg;notes.txt",
         S_OK,
         {{"photo.jpg", kPhoto}, {"notes.txt", ""}}},
        {"IAttach::OpenProperty#2=0x8004010F",
         u"report.pdf;photo.jpg;notes.txt",
         S_OK,
         {{"report.pdf", kReport}, {"notes.txt", ""}}},
        {"IStream::Read#2=0x8003001E",
         u"report.pdf;photo.jpg;notes.txt",
         S_OK,
         {{"report.pdf", kReport.substr(0, 256)}, {"photo.jpg", kPhoto}, {"notes.txt", ""}}},
        {"CreateFileW#3=5",
         u"report.pdf;photo.jpg;notes.txt",
         S_OK,
         {{"report.pdf", kReport}, {"photo.jpg", kPhoto}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        ce::testing::TempDir folder;
        LoggedOn on(store_);
        open(on.q, 1);
        {
            FaultPlan fault(c.plan);
            EXPECT_EQ(on.q.GetAttachment(0, device_path(folder.path()).c_str()).text, c.names);
        }
        EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, c.recorded));
        EXPECT_EQ(files_below(folder.path()), c.saved);
    }
}

// Names that come out the same, or the same but for case (the device's file
// system ignores it), are numbered within one save, before the extension.
TEST_F(Attachments, NamesThatCollapseTogetherAreNumbered) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"...", "attachment"},      {"", "attachment-2"},     {"/", "attachment-3"},
        {"r.txt", "r.txt"},         {"x/R.TXT", "R-2.TXT"},   {"r-2.txt", "r-2-2.txt"},
        {"archive", "archive"},     {"archive", "archive-2"}, {"a.tar.gz", "a.tar.gz"},
        {"a.tar.gz", "a.tar-2.gz"},
    };
    Json parts = Json::array();
    Files expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        parts.push_back(attachment(cases[i].first, data(5 + i, static_cast<int>(i + 1))));
        expected[cases[i].second] = data(5 + i, static_cast<int>(i + 1));
    }
    store_ = build_store(
        dir_, mail_fixture(Json::array({mail_message(Json::object(), Json::array(), parts)})),
        "collapsing.db");
    LoggedOn on(store_);
    open(on.q, 1);
    on.q.GetAttachment(0, device_path(saved_.path()).c_str());
    EXPECT_EQ(files_below(saved_.path()), expected);
}

// The bytes of a UTF-16 text as the store keeps a string.
std::string utf16_bytes(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Replaces every string value `from` of the store file with `to`, of the
// same length: how a name that no fixture can carry gets into a store.
void replace_string(const std::string& store, const std::u16string& from,
                    const std::u16string& to) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* update = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE props SET value = ?1 WHERE value = ?2", -1, &update,
                                 nullptr),
              SQLITE_OK);
    const std::string to_bytes = utf16_bytes(to), from_bytes = utf16_bytes(from);
    sqlite3_bind_blob(update, 1, to_bytes.data(), static_cast<int>(to_bytes.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(update, 2, from_bytes.data(), static_cast<int>(from_bytes.size()),
                      SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(update);
    sqlite3_close(db);
}

// Names longer than a file name may be (255 bytes of UTF-8) are shortened,
// keeping their extension and never splitting a character; an unpaired
// surrogate becomes U+FFFD. The names given back are the mail's.
TEST_F(Attachments, LongAndOddNamesAreSavedUnderAFittingName) {
    const std::string e_acute = "\xC3\xA9", cjk = "\xE4\xB8\xAD", smile = "\xF0\x9F\x98\x80";
    auto times = [](const std::string& part, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += part;
        return out;
    };
    struct Case {
        std::string name;
        std::string saved_as;
    };
    const std::vector<Case> cases = {
        {std::string(300, 'a') + ".txt", std::string(251, 'a') + ".txt"},
        {times(e_acute, 10000) + ".pdf", times(e_acute, 125) + ".pdf"},
        {times(cjk, 100) + ".doc", times(cjk, 83) + ".doc"},
        {"x" + times(smile, 70) + ".png", "x" + times(smile, 62) + ".png"},
        {std::string(300, 'a') + ".txt", std::string(249, 'a') + "-2.txt"},
        {"b." + std::string(300, 'e'), "b." + std::string(253, 'e')},
        {std::string(255, 'c'), std::string(255, 'c')},
        {"aXb.txt",
         "a\xEF\xBF\xBD"
         "b.txt"},
    };
    Json parts = Json::array();
    Files expected;
    std::u16string names;
    for (size_t i = 0; i < cases.size(); ++i) {
        parts.push_back(attachment(cases[i].name, data(3 + i, static_cast<int>(i + 1))));
        expected[cases[i].saved_as] = data(3 + i, static_cast<int>(i + 1));
        names += (names.empty() ? u"" : u";") + ce::to_utf16(cases[i].name);
    }
    store_ = build_store(
        dir_, mail_fixture(Json::array({mail_message(Json::object(), Json::array(), parts)})),
        "long.db");
    replace_string(store_, u"aXb.txt",
                   u"a\xD800"
                   u"b.txt");
    names.replace(names.find(u"aXb.txt"), 7,
                  u"a\xD800"
                  u"b.txt");
    LoggedOn on(store_);
    open(on.q, 1);
    EXPECT_EQ(on.q.GetAttachment(0, device_path(saved_.path()).c_str()).text, names);
    EXPECT_EQ(files_below(saved_.path()), expected);
}

// A symbolic link in the folder named like an attachment is never written
// through, whether it leads to a file or nowhere: the file it points to
// stays as it was and nothing is made where it leads. The other attachments
// are saved.
TEST_F(Attachments, ASymbolicLinkAtTheNameIsNeverWrittenThrough) {
    const std::string outside = saved_.file("outside");
    const std::string folder = saved_.file("folder");
    fs::create_directories(outside);
    fs::create_directories(folder);
    ce::testing::write_file(outside + "/victim.txt", "the victim's own bytes");
    fs::create_symlink("../outside/victim.txt", folder + "/report.pdf");
    fs::create_symlink("../outside/made.txt", folder + "/photo.jpg");

    LoggedOn on(store_);
    open(on.q, 1);
    EXPECT_EQ(on.q.GetAttachment(0, device_path(folder).c_str()).text,
              u"report.pdf;photo.jpg;notes.txt");
    EXPECT_EQ(files_below(outside), (Files{{"victim.txt", "the victim's own bytes"}}));
    EXPECT_TRUE(fs::is_symlink(folder + "/report.pdf"));
    EXPECT_TRUE(fs::is_symlink(folder + "/photo.jpg"));
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
}

// Only regular files are written: a name that leads to a terminal in the
// folder the host names sends nothing to it.
TEST_F(Attachments, ATerminalAtTheNameIsNotWrittenTo) {
    ce::testing::PseudoTerminal line;
    const std::string slave = line.slave_path();
    const std::string number = slave.substr(slave.rfind('/') + 1);
    store_ = build_store(
        dir_,
        mail_fixture(Json::array({mail_message(
            Json::object(), Json::array(), Json::array({attachment(number, "to the terminal")}))})),
        "terminal.db");
    LoggedOn on(store_);
    open(on.q, 1);
    EXPECT_EQ(on.q.GetAttachment(0, device_path(slave.substr(0, slave.rfind('/'))).c_str()).text,
              u16(number));
    EXPECT_EQ(line.read_available(), "");
}

TEST_F(Attachments, AFolderThatIsNotThereGetsNothing) {
    LoggedOn on(store_);
    open(on.q, 1);
    EXPECT_EQ(on.q.GetAttachment(0, device_path(saved_.file("missing")).c_str()).text,
              u"report.pdf;photo.jpg;notes.txt");
    EXPECT_EQ(files_below(saved_.path()), Files{});
    EXPECT_FALSE(fs::exists(saved_.file("missing")));
}

}  // namespace
}  // namespace quillon_test
