// Another process adds mail to the store while the host reads it through the
// library: each committed message is seen at the library's next call, and
// only ever whole.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ce/internal/u16.h"
#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"
#include "mail_fixture.h"
#include "quillon_library.h"

namespace quillon_test {
namespace {

using ce::testing::run;
using ce::testing::RunResult;

// A message whose every field names `n`, with one attachment.
std::string numbered_mail(int n) {
    const std::string k = std::to_string(n);
    return "From: Sender " + k + " <s" + k + "@example.org>\n" + "To: r" + k +
           "@example.org\nSubject: message " + k +
           "\nDate: Tue, 02 Jan 2024 10:00:00 +0000\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nbody " +
           k + "\n--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=" + k +
           ".txt\n\nattached " + k + "\n--b--\n";
}

class AnotherWriter : public ::testing::Test {
  public:
    RunResult import(const std::vector<std::string>& sources) {
        std::vector<std::string> args = {ce::testing::bin_dir() + "/mailstore", "--store", store_,
                                         "import"};
        args.insert(args.end(), sources.begin(), sources.end());
        return run(args);
    }

  protected:
    // A Maildir of `count` numbered messages.
    std::string numbered_maildir(int count) {
        const std::string maildir = dir_.file("mail");
        for (const char* sub : {"cur", "new", "tmp"})
            std::filesystem::create_directories(maildir + "/" + sub);
        for (int n = 1; n <= count; ++n)
            ce::testing::write_file(maildir + "/new/" + std::to_string(n) + ".x", numbered_mail(n));
        return maildir;
    }

    // A host logged on, listing every message of the Inbox.
    void log_on(const Quillon& q) {
        ASSERT_EQ(q.MailLogin(), 1);
        ASSERT_EQ(q.SetFilterFlags(4095), 4095);
    }

    // The fields of the message at `position`, each naming the same number.
    void expect_whole(const Quillon& q, int32_t position) {
        ASSERT_EQ(q.FindMessage(position), 1);
        const std::string subject = narrow(q.GetFieldValue(u"Subject").text);
        ASSERT_EQ(subject.rfind("message ", 0), 0u) << subject;
        const std::string k = subject.substr(8);
        EXPECT_EQ(narrow(q.GetFieldValue(u"From").text), "s" + k + "@example.org");
        EXPECT_EQ(narrow(q.GetFieldValue(u"To").text), "r" + k + "@example.org");
        EXPECT_EQ(narrow(q.GetFieldValue(u"Body").text).rfind("body " + k, 0), 0u);
        EXPECT_EQ(narrow(q.GetFieldValue(u"AttachmentCount").text), "1");
        EXPECT_EQ(narrow(q.GetAttachment(0, u"").text), k + ".txt");
    }

    ce::testing::TempDir dir_;
    std::string store_ = build_store(dir_, mail_fixture(Json::array()));
};

// `mailstore import` of one source, run in another process while the test
// goes on.
class ImportInBackground {
  public:
    ImportInBackground(AnotherWriter& test, std::string source)
        : thread_([this, &test, source] {
              result_ = test.import({source});
              done_ = true;
          }) {}
    ~ImportInBackground() { finish(); }
    bool done() const { return done_; }
    const RunResult& finish() {
        if (thread_.joinable()) thread_.join();
        return result_;
    }

  private:
    RunResult result_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(AnotherWriter, EachCommitIsSeenAtTheNextCall) {
    Quillon q(store_);
    log_on(q);
    EXPECT_EQ(q.GetFirstMessage(), 0);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("after message " + std::to_string(n));
        const std::string eml = dir_.file(std::to_string(n) + ".eml");
        ce::testing::write_file(eml, numbered_mail(n));
        RunResult imported = import({eml});
        ASSERT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(q.listed_count(), n);
        expect_whole(q, n);
    }
}

TEST_F(AnotherWriter, AMessageBeingWrittenIsNeverSeenInPart) {
    constexpr int kMessages = 300;
    const std::string maildir = numbered_maildir(kMessages);
    Quillon q(store_);
    log_on(q);
    ImportInBackground import(*this, maildir);
    int32_t seen = 0;
    int rounds = 0;
    // One more round after the writer ended sees its last commit.
    for (bool writing = true; writing; ++rounds) {
        writing = !import.done();
        const int32_t listed = q.listed_count();
        EXPECT_GE(listed, seen) << "a committed message went missing";
        seen = listed;
        if (listed > 0) expect_whole(q, listed);
        if (HasFailure()) break;
    }
    const RunResult& imported = import.finish();
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(q.listed_count(), kMessages);
    expect_whole(q, kMessages);
    EXPECT_GT(rounds, 1);
}

// A long import leaves a composer its turn: each of its changes waits for
// the import's current batch at most, never fails for a locked store, and
// no half-made message is left behind.
TEST_F(AnotherWriter, AComposerBesideALongImportNeverFails) {
    // Long enough to outlast the store's busy timeout (5 s) on a fast machine.
    const std::string maildir = numbered_maildir(12000);
    Quillon q(store_);
    log_on(q);
    ImportInBackground import(*this, maildir);
    int sent = 0;
    while (!import.done() || sent < 3) {
        const std::u16string subject = u"composed " + ce::to_utf16(std::to_string(sent));
        EXPECT_EQ(
            q.SendEMail(u"a@x.org;b@x.org", u"c@x.org", u"", subject.c_str(), u"body", u"", u""), 1)
            << narrow(q.GetMailErrorDescription().text);
        ++sent;
        if (HasFailure()) break;
    }
    const RunResult& imported = import.finish();
    ASSERT_EQ(imported.status, 0) << imported.err;
    ASSERT_EQ(q.OpenFolder(u"Outbox"), 1);
    EXPECT_EQ(q.listed_count(), sent);
    for (int32_t position = 1; position <= sent; ++position) {
        ASSERT_EQ(q.FindMessage(position), 1);
        EXPECT_EQ(narrow(q.GetFieldValue(u"Subject").text).rfind("composed ", 0), 0u);
        EXPECT_EQ(narrow(q.GetFieldValue(u"To").text), "a@x.org;b@x.org");
        EXPECT_EQ(narrow(q.GetFieldValue(u"CC").text), "c@x.org");
    }
    ASSERT_EQ(q.OpenFolder(u"Drafts"), 1);
    EXPECT_EQ(q.listed_count(), 0);
}

}  // namespace
}  // namespace quillon_test
