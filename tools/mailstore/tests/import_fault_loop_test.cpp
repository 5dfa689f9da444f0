// `mailstore import` under the fault loop (ce/testing/fault_loop.h): each
// read, write, sync and open of the store file that the import makes fails
// in turn, once and from then on, and the import either brings in every
// message or says it failed, and every message that reached the store is
// whole; the store file stays intact and nothing is left beside it.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ce/testing/fault_loop.h"
#include "ce/testing/temp_dir.h"
#include "ce/testing/trace.h"
#include "import.h"
#include "store/default_store.h"
#include "store/failure.h"
#include "store_access.h"
#include "traced_vfs.h"

namespace mailstore {
namespace {

using Attachments = std::vector<std::pair<std::string, std::string>>;  // name, data

// A message as the store should hold it, and where it lies in the Maildir.
struct Mail {
    const char* file;
    std::string subject;
    std::string body;
    Attachments attachments;
};

const Mail kMails[] = {
    {"cur/1700000001.M1P1.host:2,S", "Minutes", "The minutes are below.\r\n", {}},
    {"cur/1700000002.M2P1.host:2,",
     "Travel plans",
     "Leaving on Monday.\r\nBack on Friday.\r\n",
     {}},
    {"new/1700000003.M3P1.host",
     "Sales figures",
     "The figures are attached.\r\n",
     {{"sales.csv", "Quarter,Sales\r\nQ1,1200\r\nQ2,1350\r\n"}}},
    {"new/1700000004.M4P1.host", "Lunch", "Noon at the usual place?\r\n", {}},
};

std::string source_of(const Mail& mail) {
    const std::string head =
        "From: Ann Example <ann@example.org>\r\nTo: bob@example.com\r\n"
        "Date: Tue, 14 Nov 2023 10:00:00 +0000\r\nSubject: " +
        mail.subject + "\r\n";
    if (mail.attachments.empty()) return head + "\r\n" + mail.body;
    // The one attachment of the fixture, base64 as mail programs send it.
    return head +
           "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain\r\n\r\n" +
           mail.body +
           "\r\n--b1\r\nContent-Type: text/csv\r\n"
           "Content-Disposition: attachment; filename=\"sales.csv\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n"
           "UXVhcnRlcixTYWxlcw0KUTEsMTIwMA0KUTIsMTM1MA0K\r\n--b1--\r\n";
}

void write_maildir(const std::string& dir) {
    for (const char* sub : {"cur", "new", "tmp"})
        std::filesystem::create_directories(dir + "/" + sub);
    for (const Mail& mail : kMails) ce::testing::write_file(dir + "/" + mail.file, source_of(mail));
}

struct StoredMail {
    std::string subject;
    std::string body;
    std::string mime;
    Attachments attachments;
};

// Reads through SQLite's own VFS for its scope, so that reading the outcome
// back is neither counted nor failed by the loop.
class UntracedReads {
  public:
    UntracedReads() { sqlite3_vfs_register(sqlite3_vfs_find("unix"), 1); }
    ~UntracedReads() { use_traced_vfs(); }
    UntracedReads(const UntracedReads&) = delete;
    UntracedReads& operator=(const UntracedReads&) = delete;
};

std::vector<StoredMail> inbox_of(const std::string& store_path) {
    const UntracedReads untraced;
    const auto file = store::StoreFile::open(store_path);
    const store::ObjectKey inbox = special_folder(*file, PR_CE_IPM_INBOX_ENTRYID).value();
    std::vector<StoredMail> mails;
    for (const store::ObjectKey& key :
         all_rows(*file, {store::TableKind::Contents, inbox.id, inbox.store})) {
        StoredMail& mail = mails.emplace_back();
        mail.subject = text_property(*file, key, PR_SUBJECT_W);
        mail.body = text_property(*file, key, PR_BODY_W);
        if (const auto mime = value_content(file, key, PR_CE_MIME_TEXT))
            mail.mime = read_all(*mime);
        for (const store::ObjectKey& attachment :
             all_rows(*file, {store::TableKind::Attachments, key.id, inbox.store})) {
            const auto data = value_content(file, attachment, PR_ATTACH_DATA_BIN);
            mail.attachments.emplace_back(text_property(*file, attachment, PR_ATTACH_FILENAME_W),
                                          data ? read_all(*data) : std::string("<no data>"));
        }
    }
    return mails;
}

// What is wrong with a stored message, measured against its source; "" when
// it is whole.
std::string flaw_of(const StoredMail& stored) {
    const auto source = std::find_if(std::begin(kMails), std::end(kMails),
                                     [&](const Mail& m) { return m.subject == stored.subject; });
    if (source == std::end(kMails)) return "a message \"" + stored.subject + "\" it never had";
    const std::string name = "\"" + stored.subject + "\"";
    if (stored.body != source->body) return name + " has the body \"" + stored.body + "\"";
    if (stored.mime != source_of(*source)) return name + " lacks its MIME text";
    if (stored.attachments != source->attachments)
        return name + " has " + std::to_string(stored.attachments.size()) +
               " attachments, not whole";
    return "";
}

// How an import ended: its exit status, and whether the command stopped
// before its end (main turns what escapes it into exit status 1).
struct Outcome {
    int status;
    bool stopped;
};

// The import's verdict on its outcome and what the Inbox holds: every
// message whole and none twice, and all of them unless it said it failed.
// One failed call costs at most the source it hit ("the rest is imported
// all the same"), so unless the command stopped, the first message, which
// both sources carry, is there.
std::string verdict(const Outcome& outcome, bool one_call_failed,
                    const std::vector<StoredMail>& inbox) {
    const int status = outcome.status;
    if (status != 0 && status != 1) return "gave exit status " + std::to_string(status);
    std::set<std::string> seen;
    for (const StoredMail& mail : inbox) {
        if (const std::string flaw = flaw_of(mail); !flaw.empty()) return flaw;
        if (!seen.insert(mail.subject).second) return "\"" + mail.subject + "\" came in twice";
    }
    if (status == 0 && seen.size() != std::size(kMails))
        return "reported success with " + std::to_string(seen.size()) + " of " +
               std::to_string(std::size(kMails)) + " messages";
    if (one_call_failed && !outcome.stopped && !seen.count(kMails[0].subject))
        return "one failed call cost both sources";
    return "";
}

// The files beside the store that are not the store's own.
std::string leftovers_beside(const std::string& store_path) {
    const std::filesystem::path store(store_path);
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(store.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name != store.filename().string() && name != store.filename().string() + "-wal" &&
            name != store.filename().string() + "-shm")
            found += " " + name;
    }
    return found.empty() ? "" : "left beside the store:" + found;
}

// Standard output goes nowhere for its scope: the loop runs the import
// hundreds of times, each printing its summary.
class QuietOutput {
  public:
    QuietOutput() : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(nowhere, STDOUT_FILENO);
        ::close(nowhere);
    }
    ~QuietOutput() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

  private:
    int saved_;
};

// The stores an import starts from: one fresh from `init`, whose first
// opening turns it to WAL, and one in use that already holds the first
// message.
struct StartingStore {
    const char* name;
    bool holds_first_message;
};

const StartingStore kStartingStores[] = {{"New", false}, {"HoldingTheFirstMessage", true}};

void PrintTo(const StartingStore& start, std::ostream* out) {
    *out << start.name;
}

class ImportFaultLoop : public ::testing::TestWithParam<StartingStore> {
  protected:
    ImportFaultLoop() {
        use_traced_vfs();
        write_maildir(maildir_);
        ce::testing::write_file(first_again_, source_of(kMails[0]));
        store::StoreFile::create(pristine_, store::fill_default_store);
        if (GetParam().holds_first_message && import_into(pristine_, {first_again_}).status != 0)
            throw std::runtime_error("the first message did not come in without a fault");
        std::filesystem::create_directory(dir_.file("store"));
    }

    // The import as `mailstore import` runs it: main turns what escapes the
    // command into exit status 1.
    static Outcome import_into(const std::string& store_path,
                               const std::vector<std::string>& sources) {
        const QuietOutput quiet;
        try {
            return {import_command(store_path, sources), false};
        } catch (const std::exception&) {
            return {1, true};
        }
    }

    ce::testing::TempDir dir_;
    std::string maildir_ = dir_.file("maildir");
    // The first message once more, as a file of its own: the import must
    // leave it out, whatever became of the Maildir.
    std::string first_again_ = dir_.file("first.eml");
    std::vector<std::string> sources_{maildir_, first_again_};
    std::string pristine_ = dir_.file("pristine.db");
    std::string store_ = dir_.file("store/store.db");
};

TEST_P(ImportFaultLoop, TheImportsStoreIoIsTraced) {
    std::filesystem::copy_file(pristine_, store_);
    const ce::testing::TraceCapture trace(dir_.file("trace.jsonl"));
    ASSERT_EQ(import_into(store_, sources_).status, 0);
    for (const char* call : {"sqlite3_vfs::xOpen", "sqlite3_io_methods::xRead",
                             "sqlite3_io_methods::xWrite", "sqlite3_io_methods::xSync"})
        EXPECT_FALSE(trace.calls(call).empty()) << call << " is not in the trace";
}

TEST_P(ImportFaultLoop, ImportBringsInEveryMessageOrSaysItFailedAndKeepsThemWhole) {
    ce::testing::FaultScenario loop;
    loop.pristine_store = pristine_;
    loop.store = store_;
    loop.prepare = [] {};
    loop.act = [&] {
        const Outcome outcome = import_into(store_, sources_);
        // The loop names the plan of the run in CE_FAULTS; "+" fails every
        // later call of the name too.
        const char* named = std::getenv("CE_FAULTS");
        const std::string plan = named ? named : "";
        const bool one_call_failed = !plan.empty() && plan.find('+') == std::string::npos;
        try {
            const std::string wrong = verdict(outcome, one_call_failed, inbox_of(store_));
            return wrong.empty() ? leftovers_beside(store_) : wrong;
        } catch (const store::Failure& e) {
            return std::string("the store cannot be read back: ") + e.what();
        }
    };
    loop.finish = [] {};
    loop.uninitializes = false;

    const ce::testing::FaultLoopReport report = ce::testing::run_fault_loop(loop);
    EXPECT_EQ(ce::testing::broken_promises(report), "");
}

INSTANTIATE_TEST_SUITE_P(Stores, ImportFaultLoop, ::testing::ValuesIn(kStartingStores),
                         [](const ::testing::TestParamInfo<StartingStore>& start) {
                             return std::string(start.param.name);
                         });

}  // namespace
}  // namespace mailstore
