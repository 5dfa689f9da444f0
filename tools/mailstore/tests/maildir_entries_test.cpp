// Entries of a Maildir that are no message files: named in the import's
// summary, never passed over in silence.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ce/testing/process.h"
#include "ce/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// CE_SOURCE_DIR must expand to a string literal. The trailing slash lets file names be appended
// directly.
const std::string kCorpus = std::string(CE_SOURCE_DIR) + "/tools/mailstore/tests/corpus/";

TEST(MailstoreImport, MaildirEntriesThatAreNoFilesAreNamed) {
    ce::testing::TempDir dir;
    const std::string store = dir.file("store.db");
    const std::string maildir = dir.file("maildir");
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir + "/" + sub);
    fs::copy_file(kCorpus + "plain.eml", maildir + "/new/1.plain");
    // The target exists, so reading through the link yields the same bytes as new/1.plain. That
    // makes this entry a duplicate message in the summary, not a skipped one.
    fs::create_symlink(maildir + "/new/1.plain", maildir + "/cur/2.linked:2,S");
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // import. It has to be recognised by its type first.
    ASSERT_EQ(mkfifo((maildir + "/new/3.fifo").c_str(), 0600), 0);
    fs::create_directory(maildir + "/cur/4.folder");
    // The target "gone" is never created, which is what makes this link dangle.
    fs::create_symlink(maildir + "/gone", maildir + "/new/5.dangling");
    ce::testing::write_file(maildir + "/new/.hidden", "not looked at");

    ASSERT_EQ(ce::testing::run({MAILSTORE_PATH, "--store", store, "init"}).status, 0);
    const ce::testing::RunResult r =
        ce::testing::run({MAILSTORE_PATH, "--store", store, "import", maildir});
    // Skipped entries turn the exit status to 1 even though a message was imported.
    EXPECT_EQ(r.status, 1);
    // The link is read, and found to be the mail already imported.
    EXPECT_NE(r.out.find("imported 1 messages"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("left out 1 messages that Inbox already holds"), std::string::npos)
        << r.out;
    // The three are the FIFO, the folder and the dangling link; neither the good link nor .hidden
    // counts.
    EXPECT_NE(r.out.find("skipped 3:"), std::string::npos) << r.out;
    for (const std::string& line :
         {maildir + "/new/3.fifo: a FIFO, not a message file",
          maildir + "/cur/4.folder: a folder, not a message file",
          maildir + "/new/5.dangling: a symbolic link that leads nowhere"})
        EXPECT_NE(r.out.find("  " + line + "\n"), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find(".hidden"), std::string::npos) << r.out;
}

}  // namespace
