// Every export scenario under the fault loop (ce/testing/fault_loop.h): each
// platform call that the export makes fails in turn, once and from then on,
// and the export still gives its result or its failure value, the library
// releases every interface object by MAPIUninitialize, and the store file
// stays intact.
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ce/testing/fault_loop.h"
#include "ce/testing/scoped_env.h"
#include "ce/testing/temp_dir.h"
#include "mail_fixture.h"

namespace quillon_test {
namespace {

// Long enough to take several reads of a stream.
const std::string kBody(300, 'b');
const std::string kMime = "Subject: Figures\r\n\r\n" + std::string(600, 'm');
const std::string kReport(600, 'r');
const std::string kNote = "0123456789";

Json inbox() {
    return Json::array({mail_message({{tags::kSenderAddress, "ann@example.org"},
                                      {tags::kSenderName, "Ann Example"},
                                      {tags::kDeliveryTime, "2002-05-17T09:30:00Z"},
                                      {tags::kSubject, "Quarterly figures"},
                                      {tags::kHasAttach, true},
                                      {tags::kFlags, 0x11},
                                      {tags::kBody, kBody},
                                      {tags::kMime, binary(kMime)}},
                                     Json::array({recipient(1, "a@x.org"), recipient(2, "c@x.org"),
                                                  recipient(1, "b@x.org")}),
                                     Json::array({attachment("report.txt", kReport),
                                                  attachment("note.bin", kNote)})),
                        mail_message({{tags::kSubject, "Unread"}, {tags::kFlags, 0}})});
}

// What a scenario works with besides the library.
struct Places {
    std::string saved;    // the folder attachments are saved into
    std::u16string file;  // a file to attach, in the device's form
};

std::string gave(const std::u16string& text) {
    return "gave \"" + narrow(text) + "\"";
}

std::string result_of(int32_t result, std::initializer_list<int32_t> accepted) {
    for (int32_t a : accepted)
        if (result == a) return "";
    return "gave " + std::to_string(result);
}

// A list joined by ";" that a failure cuts short: the items before it.
bool items_of(const std::u16string& whole, const std::u16string& text) {
    return text.empty() || text == whole || whole.starts_with(text + u";");
}

// A field, what it gives, and what it may give when a call fails: its
// fallback, or the empty text of a message that did not open.
struct Field {
    const char16_t* name;
    std::u16string value;
    std::vector<std::u16string> failed;
};

std::string fields(const Quillon& q, const Places&) {
    const Field expected[] = {
        {u"ID", u"1", {u""}},
        {u"From", u"ann@example.org", {u""}},
        {u"FromName", u"Ann Example", {u"[no sender]", u""}},
        {u"Subject", u"Quarterly figures", {u""}},
        {u"Date", u"05/17/02 09:30:00", {u""}},
        {u"Flags", u"17", {u""}},
        {u"AttachmentCount", u"1", {u"0", u""}},
        {u"BCC", u"", {}},
    };
    for (const Field& f : expected) {
        const std::u16string text = q.GetFieldValue(f.name).text;
        if (text != f.value && std::find(f.failed.begin(), f.failed.end(), text) == f.failed.end())
            return narrow(f.name) + " " + gave(text);
    }
    const std::pair<const char16_t*, std::u16string> lists[] = {{u"To", u"a@x.org;b@x.org"},
                                                                {u"CC", u"c@x.org"}};
    for (const auto& [name, whole] : lists) {
        const std::u16string text = q.GetFieldValue(name).text;
        if (!items_of(whole, text)) return narrow(name) + " " + gave(text);
    }
    return "";
}

// A streamed text that a failed read ends: what came before it.
std::string streamed(const Quillon& q, const char16_t* field, const std::string& whole) {
    const std::u16string text = q.GetFieldValue(field).text;
    return u16(whole).starts_with(text) ? "" : gave(text);
}

// The names of the attachments handled, and each file saved holding the
// start of its data: a failed read ends that one save.
std::string saved(const Quillon& q, const Places& places) {
    const std::u16string names = q.GetAttachment(0, device_path(places.saved).c_str()).text;
    if (!items_of(u"report.txt;note.bin", names)) return gave(names);
    const std::pair<const char*, std::string> files[] = {{"report.txt", kReport},
                                                         {"note.bin", kNote}};
    for (const auto& [name, data] : files) {
        const std::string path = places.saved + "/" + name;
        if (std::filesystem::exists(path) && !data.starts_with(ce::testing::read_file(path)))
            return std::string(name) + " holds what it never held";
    }
    return "";
}

struct ExportScenario {
    const char* name;
    // How the counted part starts: logged on, message 1 at the cursor, and
    // with `message_open` that message opened.
    bool logged_on;
    bool message_open;
    std::string (*act)(const Quillon& q, const Places& places);
};

const ExportScenario kScenarios[] = {
    {"LogOn", false, false,
     [](const Quillon& q, const Places&) {
         const int32_t result = q.MailLogin();
         return result == q.blnLoggedIn() ? result_of(result, {0, 1}) : "logged on by halves";
     }},
    {"StoreName", true, false,
     [](const Quillon& q, const Places&) {
         const std::u16string name = q.GetStoreName(1).text;
         return name == u"Archive" || name.empty() ? "" : gave(name);
     }},
    {"OpenStore", true, false,
     [](const Quillon& q, const Places&) {
         return result_of(q.OpenMessageStore(u"Archive"), {0, 1});
     }},
    {"FolderList", true, false,
     [](const Quillon& q, const Places&) {
         // A folder that does not open gives the empty text at its place.
         const std::u16string names[] = {u"Inbox", u"Outbox", u"Drafts", u"Sent", u"Deleted", u""};
         for (int32_t expected = 1; const std::u16string& name : names) {
             int32_t position = -1, parent = -1;
             const std::u16string text = q.EnumFolders(&position, &parent).text;
             if (text != name && !text.empty()) return gave(text);
             if (position != expected % 6 || parent != 0)
                 return "position " + std::to_string(position) + " under " + std::to_string(parent);
             ++expected;
         }
         return std::string();
     }},
    {"OpenFolder", true, false,
     [](const Quillon& q, const Places&) {
         return result_of(q.OpenFolder(u"Sent"), {0, 1});
     }},
    {"MessageList", true, false,
     [](const Quillon& q, const Places&) {
         return result_of(q.listed_count(), {0, 2});
     }},
    {"Fields", true, false, fields},
    {"Body", true, false,
     [](const Quillon& q, const Places&) { return streamed(q, u"Body", kBody); }},
    {"Mime", true, false,
     [](const Quillon& q, const Places&) { return streamed(q, u"MIME", kMime); }},
    {"SaveAttachments", true, true, saved},
    {"Submit", true, false,
     [](const Quillon& q, const Places& places) {
         return result_of(q.SendEMail(u"a@x.org;b@x.org", u"c@x.org", u"", u"Figures",
                                      u"See the file", places.file.c_str(), u""),
                          {0, 1});
     }},
    {"Draft", true, false,
     [](const Quillon& q, const Places& places) {
         return result_of(q.CreateMessage(u"a@x.org", u"", u"", u"Draft", nullptr,
                                          places.file.c_str(), u"", u"Drafts"),
                          {0, 1});
     }},
    {"MarkRead", true, false,
     [](const Quillon& q, const Places&) {
         q.FindMessage(2);
         return result_of(q.SetReadFlag(1), {0, 1});
     }},
    {"Copy", true, false,
     [](const Quillon& q, const Places&) {
         return result_of(q.CopyMessage(1, u"Sent"), {0, 1});
     }},
    {"Move", true, false,
     [](const Quillon& q, const Places&) {
         return result_of(q.MoveMessage(1, u"Deleted"), {0, 1});
     }},
    {"Delete", true, false,
     [](const Quillon& q, const Places&) {
         return result_of(q.DeleteMessage(2), {0, 1});
     }},
    {"LogOff", true, true,
     [](const Quillon& q, const Places&) {
         const int32_t result = q.MailLogout();
         return result == 1 - q.blnLoggedIn() ? result_of(result, {0, 1}) : "logged off by halves";
     }},
};

void PrintTo(const ExportScenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class FaultLoop : public ::testing::TestWithParam<ExportScenario> {
  protected:
    void SetUp() override {
        ce::testing::write_file(dir_.file("attach.txt"), "attached");
        std::filesystem::create_directory(places_.saved);
    }

    ce::testing::TempDir dir_;
    std::string pristine_ = build_store(dir_, mail_fixture(inbox(), {"Archive"}), "pristine.db");
    Places places_{dir_.file("saved"), device_path(dir_.file("attach.txt"))};
    // Dates as the C locale writes them, in UTC.
    ce::testing::ScopedEnv locale_{"LC_ALL", "C"};
    ce::testing::ScopedEnv zone_{"TZ", "UTC0"};
};

TEST_P(FaultLoop, ExportGivesItsResultOrItsFailureAndLeavesNothingBehind) {
    const ExportScenario& s = GetParam();
    std::optional<Quillon> q;
    ce::testing::FaultScenario loop;
    loop.pristine_store = pristine_;
    loop.store = dir_.file("store.db");
    loop.prepare = [&] {
        std::filesystem::remove_all(places_.saved);
        std::filesystem::create_directory(places_.saved);
        q.emplace(loop.store);
        q->SetFilterFlags(4095);
        if (!s.logged_on) return;
        if (q->MailLogin() != 1 || q->GetFirstMessage() != 1)
            throw std::runtime_error("log-on failed without a fault");
        if (s.message_open) q->GetFieldValue(u"ID");
    };
    loop.act = [&] { return s.act(*q, places_); };
    loop.finish = [&] { q.reset(); };

    const ce::testing::FaultLoopReport report = ce::testing::run_fault_loop(loop);
    EXPECT_EQ(ce::testing::broken_promises(report), "");
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultLoop, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<ExportScenario>& scenario) {
                             return std::string(scenario.param.name);
                         });

}  // namespace
}  // namespace quillon_test
