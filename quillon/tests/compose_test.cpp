// Composing: new messages with recipients, subject, body and attachments,
// left in a named folder or submitted from the Drafts folder.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ce/mapi.h"
#include "ce/testing/pseudo_terminal.h"
#include "ce/testing/temp_dir.h"
#include "mail_fixture.h"

namespace quillon_test {
namespace {

// What a composed message carries, read back from the store.
struct Recipient {
    int32_t type;
    std::string address;
    bool operator==(const Recipient&) const = default;
};

std::vector<Recipient> recipients_of(const Json& message) {
    std::vector<Recipient> out;
    for (const Json& r : message["recipients"]) {
        const Json& props = r["props"];
        EXPECT_EQ(props.size(), 3u) << props.dump() << ": type, address type and address only";
        EXPECT_EQ(props.value(tags::kAddressType, ""), "SMTP");
        out.push_back(
            {props.value(tags::kRecipientType, -1), props.value(tags::kEmailAddress, "?")});
    }
    return out;
}

std::string show(const std::vector<Recipient>& recipients) {
    std::string out;
    for (const Recipient& r : recipients)
        out += "(" + std::to_string(r.type) + ", \"" + r.address + "\") ";
    return out;
}

// `count` bytes that tell any two positions of a file apart within 251
// bytes, with zero bytes among them.
std::string file_bytes(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += static_cast<char>(i % 251);
    return out;
}

// The sizes of the calls of `name` in a trace (their "size" field).
std::vector<int64_t> sizes(const Trace& trace, const std::string& name, size_t from = 0) {
    std::vector<int64_t> out;
    const std::vector<std::string> lines = trace.lines();
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find(call_field(name)) == std::string::npos) continue;
        out.push_back(std::stoll(lines[i].substr(lines[i].find("\"size\": ") + 8)));
    }
    return out;
}

// Runs `body` in a process of its own and gives its exit code; a process
// still running after `limit` is killed and the test fails, so that a call
// that blocks shows as a failure, not as a test that never ends.
int in_child_within(std::chrono::seconds limit, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the call did not end within " << limit.count() << " s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Compose : public ::testing::Test {
  protected:
    // Two messages in the Inbox of "Device"; a second store "Archive" with
    // empty folders.
    Json inbox() const {
        return Json::array(
            {mail_message({{tags::kSubject, "one"}}), mail_message({{tags::kSubject, "two"}})});
    }
    std::string fresh_store(const std::string& name = "store.db") {
        return build_store(dir_, mail_fixture(inbox(), {"Archive"}), name);
    }

    // A file of `bytes` in the test's folder, by its device path.
    std::u16string file(const std::string& name, const std::string& bytes) {
        ce::testing::write_file(files_.file(name), bytes);
        return device_path(files_.file(name));
    }

    // The one message of a folder; fails the test when there is not exactly one.
    Json only_message(const std::string& folder, const std::string& store = "Device") {
        const Json messages = folder_messages(dump(store_), folder, store);
        EXPECT_EQ(messages.size(), 1u) << folder << " of " << store;
        return messages.empty() ? Json::object() : messages[0];
    }

    ce::testing::TempDir dir_;
    ce::testing::TempDir files_;
    std::string store_ = fresh_store();
};

TEST_F(Compose, RecipientsInListOrderToThenCcThenBcc) {
    struct Case {
        const char16_t* to;
        const char16_t* cc;
        const char16_t* bcc;
        std::vector<Recipient> stored;
    };
    const Case cases[] = {
        {u"a@x.org;b@x.org",
         u"c@x.org",
         u"d@x.org",
         {{1, "a@x.org"}, {1, "b@x.org"}, {2, "c@x.org"}, {3, "d@x.org"}}},
        {u"", u"c@x.org;e@x.org", u"", {{2, "c@x.org"}, {2, "e@x.org"}}},
        {u"a@x.org;;b@x.org;", u"", u"", {{1, "a@x.org"}, {1, "b@x.org"}}},
        {u";a@x.org", u";;", u"d@x.org;", {{1, "a@x.org"}, {3, "d@x.org"}}},
        {u" a@x.org; b@x.org ",
         u"",
         u"not an address",
         {{1, " a@x.org"}, {1, " b@x.org "}, {3, "not an address"}}},
        {u"", u"", u"", {}},
        {u";;;", u";", nullptr, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::u16string bcc = c.bcc ? c.bcc : u"";
        SCOPED_TRACE(narrow(c.to) + " | " + narrow(c.cc) + " | " + narrow(bcc));
        store_ = fresh_store("recipients" + std::to_string(i) + ".db");
        LoggedOn on(store_);
        Trace trace(dir_);
        EXPECT_EQ(on.q.CreateMessage(c.to, c.cc, c.bcc, u"s", u"b", u"", u"", u"Drafts"), 1);
        const std::vector<Recipient> stored = recipients_of(only_message("Drafts"));
        EXPECT_EQ(stored, c.stored) << show(stored);

        // One list with room for an entry per list and one per separator,
        // then a property array of three values per recipient, all handed
        // over at once, even when there is none.
        const std::u16string all = std::u16string(c.to) + c.cc + bcc;
        const auto capacity = static_cast<ULONG>(3 + std::count(all.begin(), all.end(), u';'));
        const size_t created = *trace.find("IMAPIFolder::CreateMessage");
        std::vector<int64_t> expected = {static_cast<int64_t>(CbNewADRLIST(capacity))};
        expected.insert(expected.end(), c.stored.size(), 3 * sizeof(SPropValue));
        std::vector<int64_t> allocated = sizes(trace, "MAPIAllocateBuffer", created);
        allocated.resize(std::min(allocated.size(), expected.size()));
        EXPECT_EQ(allocated, expected);
        const std::vector<std::string> lines = trace.lines();
        const size_t modify = *trace.find("IMessage::ModifyRecipients");
        EXPECT_NE(lines[modify].find("\"count\": " + std::to_string(c.stored.size())),
                  std::string::npos)
            << lines[modify];
        EXPECT_NE(lines[modify].find("\"flags\": \"0x00000002\""), std::string::npos);
    }
}

// Flags, subject and status in one call; the body with its terminating
// zero in one write, without a Commit.
TEST_F(Compose, PropertiesAndBodyReachTheStore) {
    struct Case {
        const char16_t* subject;
        const char16_t* body;
        std::string subject_stored;
        std::optional<std::string> body_stored;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {u"Hello there", u"Body text", "Hello there", "Body text" + nul},
        {u"", u"", "", nul},
        {nullptr, nullptr, "", std::nullopt},
        {u"Grüße", u"Grüße, 5 €\r\nzweite Zeile", "Grüße", "Grüße, 5 €\r\nzweite Zeile" + nul},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        store_ = fresh_store("content" + std::to_string(i) + ".db");
        LoggedOn on(store_);
        Trace trace(dir_);
        EXPECT_EQ(on.q.CreateMessage(u"a@x.org", u"", u"", c.subject, c.body, u"", u"", u"Outbox"),
                  1);
        const Json props = only_message("Outbox")["props"];
        EXPECT_EQ(props.value(tags::kFlags, -1), 0x28);
        EXPECT_EQ(props.value(tags::kStatus, -1), 0x00020000);
        EXPECT_EQ(props.value(tags::kSubject, "?"), c.subject_stored);
        EXPECT_EQ(props.contains(tags::kBody), c.body_stored.has_value());
        if (c.body_stored) {
            EXPECT_EQ(props[tags::kBody].get<std::string>(), *c.body_stored);
            const std::vector<int64_t> writes = sizes(trace, "IStream::Write");
            EXPECT_EQ(writes, (std::vector<int64_t>{static_cast<int64_t>(
                                  (std::char_traits<char16_t>::length(c.body) + 1) * 2)}));
        } else {
            EXPECT_EQ(trace.count("IMessage::OpenProperty"), 0);
        }
        EXPECT_EQ(trace.count("IStream::Commit"), 0);
        EXPECT_EQ(trace.count("IMessage::SaveChanges"), 0);
        EXPECT_EQ(trace.count("IMessage::SubmitMessage"), 0);
        EXPECT_EQ(folder_messages(dump(store_), "Drafts").size(), 0u);
    }
}

// Each file in its own attachment, in list order, copied 4096 bytes at a
// time; its size property is its length and 16 more; its name the text
// after the path's last "\".
TEST_F(Compose, AttachmentsCarryTheFilesWhole) {
    const size_t lengths[] = {0, 1, 4096, 4097, 10000};
    std::u16string list = u";";
    std::vector<std::string> names;
    for (size_t length : lengths) {
        names.push_back("file-" + std::to_string(length) + ".bin");
        list += file(names.back(), file_bytes(length)) + u";;";
    }
    LoggedOn on(store_);
    Trace trace(dir_);
    EXPECT_EQ(on.q.CreateMessage(u"a@x.org", u"", u"", u"s", nullptr, list.c_str(), u"", u"Sent"),
              1);
    const Json attachments = only_message("Sent")["attachments"];
    ASSERT_EQ(attachments.size(), std::size(lengths));
    for (size_t i = 0; i < std::size(lengths); ++i) {
        SCOPED_TRACE(names[i]);
        const Json& props = attachments[i]["props"];
        EXPECT_EQ(props.value(tags::kAttachMethod, -1), 1);
        EXPECT_EQ(props.value(tags::kAttachFileName, "?"), names[i]);
        EXPECT_EQ(props.value(tags::kAttachSize, -1), static_cast<int32_t>(lengths[i] + 16));
        EXPECT_EQ(bytes_of(props[tags::kAttachData]), file_bytes(lengths[i]));
    }
    EXPECT_EQ(sizes(trace, "IStream::Write"),
              (std::vector<int64_t>{1, 4096, 4096, 1, 4096, 4096, 1808}));
    EXPECT_EQ(trace.count("IStream::Commit"), static_cast<int>(std::size(lengths)));
}

// A path without "\" is its own name; an empty list attaches nothing.
TEST_F(Compose, AttachmentNamesAndEmptyLists) {
    ce::testing::write_file(files_.file("plain.txt"), "plain");
    const std::string here = std::filesystem::current_path();
    std::filesystem::current_path(files_.path());
    {
        LoggedOn on(store_);
        EXPECT_EQ(
            on.q.CreateMessage(u"a@x.org", u"", u"", u"named", nullptr, u"plain.txt", u"", u"Sent"),
            1);
        EXPECT_EQ(on.q.CreateMessage(u"a@x.org", u"", u"", u"none", nullptr, u"", u"", u"Deleted"),
                  1);
        EXPECT_EQ(on.q.CreateMessage(u"a@x.org", u"", u"", u"none", nullptr, u";;", u"", u"Inbox"),
                  1);
    }
    std::filesystem::current_path(here);
    const Json named = only_message("Sent")["attachments"];
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0]["props"][tags::kAttachFileName], "plain.txt");
    EXPECT_EQ(only_message("Deleted")["attachments"].size(), 0u);
    EXPECT_EQ(folder_messages(dump(store_), "Inbox").back()["attachments"].size(), 0u);
}

// Only the last attachment's result counts: a file that cannot be attached
// before a good one lets the message go; as the last one it stops the
// sending, and the message stays in the Drafts folder with what it got.
TEST_F(Compose, TheLastAttachmentDecides) {
    const std::u16string good = file("good.txt", "good");
    const std::u16string missing = device_path(files_.file("missing.txt"));
    struct Case {
        std::u16string list;
        int32_t sent;
    };
    const Case cases[] = {{missing + u";" + good, 1}, {good + u";" + missing, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(narrow(cases[i].list));
        store_ = fresh_store("last" + std::to_string(i) + ".db");
        LoggedOn on(store_);
        EXPECT_EQ(on.q.SendEMail(u"a@x.org", u"", u"", u"s", u"b", cases[i].list.c_str(), u""),
                  cases[i].sent);
        const Json message = only_message(cases[i].sent ? "Outbox" : "Drafts");
        // Unsent and the user's own; the store adds "has attachments" and,
        // once submitted, "submitted".
        EXPECT_EQ(message["props"].value(tags::kFlags, -1), cases[i].sent ? 0x3C : 0x38);
        ASSERT_EQ(message["attachments"].size(), 1u);
        EXPECT_EQ(message["attachments"][0]["props"][tags::kAttachFileName], "good.txt");
        EXPECT_EQ(recipients_of(message), (std::vector<Recipient>{{1, "a@x.org"}}));
        EXPECT_EQ(on.q.GetMailErrorDescription().text,
                  describe(store_, cases[i].sent ? S_OK : MAPI_E_NOT_FOUND));
    }
}

// A folder, a FIFO, a device and a terminal are no files to attach: none
// of them blocks the call or becomes an attachment.
TEST_F(Compose, OnlyRegularFilesAreAttached) {
    const std::string folder = files_.file("folder");
    const std::string fifo = files_.file("fifo");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ce::testing::PseudoTerminal terminal;
    const std::u16string good = file("good.txt", "good");
    const std::u16string others[] = {device_path(folder), device_path(fifo), u"\\dev\\null",
                                     terminal.device_path()};
    struct Case {
        std::u16string list;
        int32_t created;
    };
    std::vector<Case> cases;
    std::u16string all;
    for (const std::u16string& other : others) {
        cases.push_back({good + u";" + other, 0});
        all += other + u";";
    }
    cases.push_back({all + good, 1});
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(narrow(cases[i].list));
        store_ = fresh_store("special" + std::to_string(i) + ".db");
        const std::u16string list = cases[i].list;
        const std::string store = store_;
        const int created = in_child_within(std::chrono::seconds(120), [&] {
            LoggedOn on(store);
            return on.q.CreateMessage(u"a@x.org", u"", u"", u"s", nullptr, list.c_str(), u"",
                                      u"Drafts");
        });
        EXPECT_EQ(created, cases[i].created);
        const Json attachments = only_message("Drafts")["attachments"];
        ASSERT_EQ(attachments.size(), 1u);
        EXPECT_EQ(attachments[0]["props"][tags::kAttachFileName], "good.txt");
    }
    EXPECT_EQ(terminal.read_available(), "") << "nothing was read from or written to the terminal";
}

// A Store argument switches the store for good, also when the Folder name
// is unknown and nothing is created.
TEST_F(Compose, AStoreNameSwitchesTheStore) {
    {
        LoggedOn on(store_);
        EXPECT_EQ(on.q.CreateMessage(u"a@x.org", u"", u"", u"archived", nullptr, u"", u"Archive",
                                     u"Drafts"),
                  1);
        EXPECT_EQ(on.q.listed_count(), 0) << "the Inbox of Archive is current now";
        EXPECT_EQ(on.q.SendEMail(u"a@x.org", u"", u"", u"from archive", nullptr, u"", u""), 1);
        EXPECT_EQ(
            on.q.CreateMessage(u"a@x.org", u"", u"", u"lost", nullptr, u"", u"Device", u"drafts"),
            0);
        EXPECT_EQ(on.q.listed_count(), 2) << "back in Device, although nothing was created";
        EXPECT_EQ(on.q.SendEMail(u"a@x.org", u"", u"", u"sent", nullptr, u"", u"Device"), 1);
    }
    EXPECT_EQ(only_message("Drafts", "Archive")["props"][tags::kSubject], "archived");
    EXPECT_EQ(only_message("Outbox", "Archive")["props"][tags::kSubject], "from archive");
    EXPECT_EQ(only_message("Outbox", "Device")["props"][tags::kSubject], "sent");
    EXPECT_EQ(folder_messages(dump(store_), "Drafts", "Device").size(), 0u);
}

// The same name as the open store still opens it again: its Inbox becomes
// the current folder.
TEST_F(Compose, TheOpenStoreNamedIsOpenedAgain) {
    LoggedOn on(store_);
    ASSERT_EQ(on.q.OpenFolder(u"Drafts"), 1);
    EXPECT_EQ(on.q.listed_count(), 0);
    Trace trace(dir_);
    EXPECT_EQ(on.q.SendEMail(u"a@x.org", u"", u"", u"s", nullptr, u"", u"Device"), 1);
    EXPECT_EQ(trace.count("IMAPISession::OpenMsgStore"), 1);
    EXPECT_EQ(on.q.listed_count(), 2);
}

// An unknown folder creates nothing and leaves LastResult as the step
// before left it; a letter case of its own is another name.
TEST_F(Compose, UnknownFoldersCreateNothing) {
    LoggedOn on(store_);
    {
        FaultPlan fault("IMAPIFolder::DeleteMessages#1=0x80040116");
        ASSERT_EQ(on.q.DeleteMessage(1), 0);
    }
    Trace trace(dir_);
    for (const char16_t* folder :
         {u"drafts", u"Sent Items", u"", static_cast<const char16_t*>(nullptr)})
        EXPECT_EQ(on.q.CreateMessage(u"a@x.org", u"", u"", u"s", u"b", u"", u"", folder), 0);
    EXPECT_EQ(trace.count_prefix("IM"), 0);
    EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, MAPI_E_DISK_ERROR));
    const Json dumped = dump(store_);
    for (const char* folder : {"Inbox", "Outbox", "Drafts", "Sent", "Deleted"})
        EXPECT_EQ(folder_messages(dumped, folder).size(), std::string(folder) == "Inbox" ? 2u : 0u);
}

// Composing drops the cached message whatever the outcome, so the next
// field read opens the message at the cursor again.
TEST_F(Compose, ComposingReloadsTheCurrentMessage) {
    LoggedOn on(store_);
    EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"one");
    for (int32_t created : {1, 0}) {
        Trace trace(dir_);
        EXPECT_EQ(on.q.CreateMessage(u"", u"", u"", u"s", nullptr, u"", u"",
                                     created ? u"Drafts" : u"nowhere"),
                  created);
        EXPECT_EQ(on.q.GetFieldValue(u"Subject").text, u"one");
        EXPECT_EQ(trace.count("IMAPISession::OpenEntry"), 1);
    }
    EXPECT_EQ(on.q.SendSMS(u"text"), 0);
    EXPECT_EQ(on.q.SendSMS(nullptr), 0);
}

// Every step that can fail, and what the store keeps afterwards: a message
// created and not finished stays as it is, and is not submitted.
class ComposeFailures : public Compose {
  protected:
    struct Outcome {
        int32_t sent;
        int32_t recorded;    // LastResult afterwards
        const char* folder;  // where the message is; nullptr: none was made
        size_t recipients = 0;
        bool subject = false;
        bool body = false;
        size_t attachments = 0;
    };
    struct Case {
        std::string plan;  // "ALLOCATION n" names the n-th allocation after CreateMessage
        std::u16string store;
        bool attach;
        Outcome outcome;
    };

    int32_t send(const Quillon& q, const Case& c) {
        const std::u16string attachments = c.attach ? good_ : u"";
        return q.SendEMail(u"a@x.org;b@x.org", u"", u"", u"s", u"b", attachments.c_str(),
                           c.store.c_str());
    }

    // The fault plan of a case: an allocation is named by its number among
    // the process's MAPIAllocateBuffer calls, found in a run without faults.
    std::string plan_of(const Case& c, size_t index) {
        const std::string prefix = "ALLOCATION ";
        if (c.plan.rfind(prefix, 0) != 0) return c.plan;
        const size_t wanted = std::stoul(c.plan.substr(prefix.size()));
        const std::string scratch = fresh_store("scratch" + std::to_string(index) + ".db");
        LoggedOn on(scratch);
        Trace trace(dir_);
        send(on.q, c);
        const std::vector<std::string> lines = trace.lines();
        const size_t created = *trace.find("IMAPIFolder::CreateMessage");
        size_t number = 0, after = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(call_field("MAPIAllocateBuffer")) == std::string::npos) continue;
            ++number;
            if (i > created && after++ == wanted) break;
        }
        return "MAPIAllocateBuffer#" + std::to_string(number) + "=0x8007000E";
    }

    void check(const Outcome& o) {
        const Json dumped = dump(store_);
        for (const char* folder : {"Drafts", "Outbox"}) {
            const Json messages = folder_messages(dumped, folder);
            const bool here = o.folder && std::string(o.folder) == folder;
            ASSERT_EQ(messages.size(), here ? 1u : 0u) << folder;
            if (!here) continue;
            const Json& message = messages[0];
            EXPECT_EQ(message["recipients"].size(), o.recipients);
            EXPECT_EQ(message["props"].contains(tags::kSubject), o.subject);
            EXPECT_EQ(message["props"].contains(tags::kBody), o.body);
            EXPECT_EQ(message["attachments"].size(), o.attachments);
        }
    }

    std::u16string good_ = file("good.txt", "good");
};

TEST_F(ComposeFailures, EachStepEndsTheOperation) {
    const int32_t kDisk = MAPI_E_DISK_ERROR;
    const int32_t kMemory = MAPI_E_NOT_ENOUGH_MEMORY;
    const std::vector<Case> cases = {
        {"", u"", true, {1, S_OK, "Outbox", 2, true, true, 1}},
        {"", u"Nowhere", true, {0, -1, nullptr, 0, false, false, 0}},
        {"IMsgStore::GetProps#1=0x8004010F",
         u"",
         true,
         {0, MAPI_E_NOT_FOUND, nullptr, 0, false, false, 0}},
        {"IMsgStore::OpenEntry#1=0x80040116", u"", true, {0, kDisk, nullptr, 0, false, false, 0}},
        {"IMAPIFolder::CreateMessage#1=0x80040116",
         u"",
         true,
         {0, kDisk, nullptr, 0, false, false, 0}},
        {"ALLOCATION 0", u"", true, {0, kMemory, "Drafts", 0, false, false, 0}},
        {"ALLOCATION 2", u"", true, {0, kMemory, "Drafts", 0, false, false, 0}},
        {"IMessage::ModifyRecipients#1=0x80040116",
         u"",
         true,
         {0, kDisk, "Drafts", 0, false, false, 0}},
        {"IMessage::SetProps#1=0x80040116", u"", true, {0, kDisk, "Drafts", 2, false, false, 0}},
        {"IMessage::OpenProperty#1=0x80040116",
         u"",
         false,
         {0, kDisk, "Drafts", 2, true, false, 0}},
        {"IMessage::OpenProperty#1=0x80040116", u"", true, {1, S_OK, "Outbox", 2, true, false, 1}},
        {"IStream::Write#1=0x80040116", u"", false, {1, S_OK, "Outbox", 2, true, true, 0}},
        {"IMessage::CreateAttach#1=0x80040116", u"", true, {0, kDisk, "Drafts", 2, true, true, 0}},
        {"IAttach::SetProps#1=0x80040116", u"", true, {0, kDisk, "Drafts", 2, true, true, 1}},
        {"IAttach::OpenProperty#1=0x80040116", u"", true, {0, kDisk, "Drafts", 2, true, true, 1}},
        {"IAttach::SetProps#2=0x80040116", u"", true, {0, kDisk, "Drafts", 2, true, true, 1}},
        {"IStream::Commit#1=0x80040116", u"", true, {1, S_OK, "Outbox", 2, true, true, 1}},
        {"IMessage::SubmitMessage#1=0x80040116", u"", true, {0, kDisk, "Drafts", 2, true, true, 1}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.plan + (c.store.empty() ? "" : " in " + narrow(c.store)) +
                     (c.attach ? ", with an attachment" : ""));
        const std::string plan = plan_of(c, i);
        store_ = fresh_store("failure" + std::to_string(i) + ".db");
        LoggedOn on(store_);
        {
            std::optional<FaultPlan> fault;
            if (!plan.empty()) fault.emplace(plan);
            EXPECT_EQ(send(on.q, c), c.outcome.sent);
        }
        EXPECT_EQ(on.q.GetMailErrorDescription().text, describe(store_, c.outcome.recorded));
        check(c.outcome);
    }
}

// A write that fails part-way stops the copy but is not reported: the
// attachment is kept with what was written and the file's full size.
TEST_F(ComposeFailures, AFailedWriteIsNotReported) {
    const std::u16string big = file("big.bin", file_bytes(10000));
    LoggedOn on(store_);
    {
        FaultPlan fault("IStream::Write#2=0x80040116");
        EXPECT_EQ(
            on.q.CreateMessage(u"a@x.org", u"", u"", u"s", nullptr, big.c_str(), u"", u"Drafts"),
            1);
    }
    const Json props = only_message("Drafts")["attachments"][0]["props"];
    EXPECT_EQ(bytes_of(props[tags::kAttachData]), file_bytes(4096));
    EXPECT_EQ(props.value(tags::kAttachSize, -1), 10016);
}

}  // namespace
}  // namespace quillon_test
