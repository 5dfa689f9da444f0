// The attachments of the open message: their names, and saving them into a
// folder that the host application names.
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/mapicodes.h"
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

// The later of two attachments of one name is what stays, and a file that
// was there is replaced, not written over in part.
TEST_F(Attachments, AFileOfTheSameNameIsReplaced) {
    LoggedOn on(store_);
    ce::testing::write_file(saved_.file("same.txt"), std::string(100, 'x'));
    open(on.q, 3);
    EXPECT_EQ(on.q.GetAttachment(1, device_path(saved_.path()).c_str()).text, u"same.txt");
    EXPECT_EQ(files_below(saved_.path()), (Files{{"same.txt", "the first, longer one"}}));
    EXPECT_EQ(on.q.GetAttachment(0, device_path(saved_.path()).c_str()).text, u"same.txt;same.txt");
    EXPECT_EQ(files_below(saved_.path()), (Files{{"same.txt", "second"}}));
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
        {"COM1:", "attachment"},
        {"..", "attachment"},
    };
    Json parts = Json::array();
    for (size_t i = 0; i < cases.size(); ++i)
        parts.push_back(attachment(cases[i].name, data(10 + i, static_cast<int>(i + 1))));
    // The last of the names that become "attachment" is the one kept.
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
