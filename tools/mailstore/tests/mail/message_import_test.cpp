#include "message_import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>
#include <utility>

#include "ce/testing/temp_dir.h"
#include "corpus.h"
#include "store/default_store.h"
#include "store/sqlite.h"

namespace mailstore {
namespace {

// Content that fails as soon as it is opened. Its text, "disk gone", has to turn up unchanged as
// the reason in the summary.
class Unreadable : public Content {
    std::unique_ptr<ContentReader> open() const override { throw MailError("disk gone"); }
};

// Each test gets a new store filled with the default folders, and one open handle that the
// importer and the checks share.
class MessageImportTest : public ::testing::Test {
  protected:
    MessageImportTest() {
        store::StoreFile::create(dir_.file("store.db"), store::fill_default_store);
        file_ = store::StoreFile::open(dir_.file("store.db"));
        // The result is dereferenced unchecked: the default store has to hold an inbox, or no test
        // here can run.
        inbox_ = *special_folder(*file_, PR_CE_IPM_INBOX_ENTRYID);
    }
    // Gives the keys in row order. The tests index into them and expect that order to be the order
    // in which the messages were imported.
    std::vector<store::ObjectKey> inbox_messages() {
        return all_rows(*file_, {store::TableKind::Contents, inbox_.id, inbox_.store});
    }

    // Declared first and so destroyed last: the handle to the store file goes before the folder
    // the file lies in.
    ce::testing::TempDir dir_;
    std::shared_ptr<store::StoreFile> file_;
    store::ObjectKey inbox_{};
};

// The subject is put into the raw text too, so two calls with equal arguments give messages alike
// in every part, and a different subject changes both the property and the raw bytes.
MailMessage with_attachment(const std::string& subject, std::shared_ptr<const Content> data) {
    MailMessage m;
    m.subject = subject;
    m.raw = bytes_content("Subject: " + subject + "\n\n");
    m.attachments.push_back({"a.bin", "application/octet-stream", std::move(data)});
    return m;
}

// The two read failures end differently. Without its raw text "two" is skipped whole, with the
// reason; without its attachment "three" still comes in, and a note says so.
TEST_F(MessageImportTest, AMessageIsReadWholeBeforeAnythingOfItIsWritten) {
    ImportSummary summary;
    MessageImporter importer(file_, inbox_, summary);
    importer.message(with_attachment("good", bytes_content("data")), "one");
    MailMessage unreadable = with_attachment("no bytes", bytes_content("data"));
    unreadable.raw = std::make_shared<Unreadable>();
    importer.message(std::move(unreadable), "two");
    importer.message(with_attachment("attachment lost", std::make_shared<Unreadable>()), "three");
    importer.commit();

    EXPECT_EQ(summary.imported, 2u);
    ASSERT_EQ(summary.skipped.size(), 1u);
    EXPECT_EQ(summary.skipped[0], (std::pair<std::string, std::string>{"two", "disk gone"}));
    ASSERT_EQ(summary.notes.size(), 1u);
    EXPECT_EQ(summary.notes[0].first, "three");

    const auto messages = inbox_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(text_property(*file_, messages[0], PR_SUBJECT_W), "good");
    EXPECT_EQ(number_property(*file_, messages[0], PR_MESSAGE_FLAGS), MSGFLAG_HASATTACH);
    EXPECT_EQ(text_property(*file_, messages[1], PR_SUBJECT_W), "attachment lost");
    // The mail had one attachment, but its bytes could not be read, so neither the flag nor
    // PR_HASATTACH may claim it and the attachment table has no row for it.
    EXPECT_EQ(number_property(*file_, messages[1], PR_MESSAGE_FLAGS), 0)
        << "the flag follows the attachments that came in";
    EXPECT_EQ(number_property(*file_, messages[1], PR_HASATTACH), 0);
    EXPECT_TRUE(
        all_rows(*file_, {store::TableKind::Attachments, messages[1].id, inbox_.store}).empty());
}

// The batch's messages are compared with what is already written of it,
// before the batch commits.
TEST_F(MessageImportTest, AMessageTwiceInOneBatchComesInOnce) {
    ImportSummary summary;
    MessageImporter importer(file_, inbox_, summary);
    importer.message(with_attachment("twice", bytes_content("data")), "one");
    importer.message(with_attachment("other", bytes_content("data")), "two");
    importer.message(with_attachment("twice", bytes_content("data")), "three");
    importer.commit();

    // Three calls, two stored: "three" has the content of "one" under another label, so the label
    // plays no part in the comparison. The repeat is counted in already_there and not in imported.
    EXPECT_EQ(summary.imported, 2u);
    EXPECT_EQ(summary.already_there, 1u);
    const auto messages = inbox_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(text_property(*file_, messages[0], PR_SUBJECT_W), "twice");
    EXPECT_EQ(text_property(*file_, messages[1], PR_SUBJECT_W), "other");
}

TEST_F(MessageImportTest, LargeValuesPassThroughAStagingFileWhole) {
    std::string big;
    // A run of numbers that does not repeat, so a block lost, doubled or swapped on its way
    // through the staging file would change the result. A single repeated byte would hide a swap.
    for (size_t i = 0; big.size() < 3 * 1024 * 1024 + 17; ++i)
        big += std::to_string(i * 7919) + ",";
    ImportSummary summary;
    MessageImporter importer(file_, inbox_, summary);
    MailMessage m = with_attachment("big", bytes_content(big));
    // The suffix makes the raw text differ from the attachment: had the two staged values been
    // exchanged, both comparisons below would fail.
    m.raw = bytes_content(big + "raw");
    importer.message(std::move(m), "big");
    importer.commit();

    const auto messages = inbox_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(read_all(*value_content(file_, messages[0], PR_CE_MIME_TEXT)), big + "raw");
    const auto attachment =
        all_rows(*file_, {store::TableKind::Attachments, messages[0].id, inbox_.store});
    ASSERT_EQ(attachment.size(), 1u);
    EXPECT_EQ(read_all(*value_content(file_, attachment[0], PR_ATTACH_DATA_BIN)), big);
    EXPECT_EQ(number_property(*file_, attachment[0], PR_ATTACH_SIZE),
              static_cast<int64_t>(big.size()));
}

// Counts this process's open descriptors through Linux's /proc. The directory being listed is
// itself open meanwhile and is counted each time, so only the difference between two calls means
// anything.
size_t open_files() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// A large message's staging files are closed once it is written, before
// its batch commits: a batch of such messages holds none of them open.
TEST_F(MessageImportTest, StagingFilesCloseWithTheirMessage) {
    ImportSummary summary;
    MessageImporter importer(file_, inbox_, summary);
    // A small message goes first, so that whatever the first write leaves open is already part of
    // the count taken next.
    importer.message(with_attachment("small", bytes_content("data")), "one");
    const size_t before = open_files();
    for (const char* subject : {"large 1", "large 2"})
        importer.message(with_attachment(subject, bytes_content(std::string(3 << 20, 'x'))),
                         subject);
    // Checked before the commit on purpose: afterwards, files held until the end of the batch
    // would be closed as well and the test could not tell the difference.
    EXPECT_EQ(open_files(), before);
    importer.commit();
    EXPECT_EQ(inbox_messages().size(), 3u);
}

TEST_F(MessageImportTest, AStoreFailureLosesTheBatchAndSaysSo) {
    ImportSummary summary;
    // Only the folder id is wrong; the store part is the real one, so the failure comes from
    // writing and not from reading the source.
    const store::ObjectKey gone{store::Kind::Folder, 9999, inbox_.store};
    MessageImporter importer(file_, gone, summary);
    importer.import_source(testing::corpus("escaped.mbox"));
    EXPECT_EQ(summary.imported, 0u);
    // One entry for the whole source, under its path, and not one for each of its messages: the
    // batch is lost as a unit.
    ASSERT_EQ(summary.skipped.size(), 1u);
    EXPECT_EQ(summary.skipped[0].first, testing::corpus("escaped.mbox"));
    EXPECT_TRUE(summary.skipped[0].second.starts_with("the store failed: "))
        << summary.skipped[0].second;
    EXPECT_TRUE(inbox_messages().empty());

    // The store is usable afterwards: the next source goes in.
    MessageImporter next(file_, inbox_, summary);
    next.import_source(testing::corpus("escaped.mbox"));
    EXPECT_EQ(inbox_messages().size(), 3u);
}

// More messages than wait between the reading of a source and the writing:
// each comes in once and in its place, and a store failure ends the reading
// too instead of leaving it waiting for room.
TEST_F(MessageImportTest, ALongSourceComesInInOrderOrEndsAtAStoreFailure) {
    // More than twice what the queue takes, so the reader has to wait for room even if the writer
    // has emptied the queue once. Each message has its index as subject, which keeps them from
    // being taken for duplicates and lets the order be checked.
    const size_t count = 2 * SourceReader::kQueued + 5;
    std::string mbox;
    for (size_t i = 0; i < count; ++i)
        mbox += "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: " + std::to_string(i) +
                "\n\nbody\n\n";
    const std::string path = dir_.file("long.mbox");
    ce::testing::write_file(path, mbox);

    ImportSummary failed;
    // The failing run comes first, on the same file. If the reader were left waiting for room,
    // this call would not return; if anything of it had been kept, the count of the second run
    // would be off.
    MessageImporter(file_, {store::Kind::Folder, 9999, inbox_.store}, failed).import_source(path);
    EXPECT_EQ(failed.imported, 0u);
    ASSERT_EQ(failed.skipped.size(), 1u);
    EXPECT_TRUE(failed.skipped[0].second.starts_with("the store failed: "));

    ImportSummary summary;
    MessageImporter(file_, inbox_, summary).import_source(path);
    EXPECT_EQ(summary.imported, count);
    const std::vector<store::ObjectKey> messages = inbox_messages();
    ASSERT_EQ(messages.size(), count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(text_property(*file_, messages[i], PR_SUBJECT_W), std::to_string(i));
}

int64_t rows_of(const std::string& path, const char* table) {
    store::Database db(path, store::Database::ReadOnly);
    store::Statement count(db, (std::string("SELECT count(*) FROM ") + table).c_str());
    store::Query query(count);
    query.step();
    return query.integer(0);
}

// Between two batches another writer may take the folder away; the batch
// after it ends the import as a store failure, and writes nothing.
TEST_F(MessageImportTest, AFolderGoneBetweenBatchesEndsTheImport) {
    const store::ObjectKey folder{store::Kind::Folder, file_->create_folder(inbox_.id, u"going"),
                                  inbox_.store};
    std::string mbox;
    for (size_t i = 0; i < MessageImporter::kBatchSize + 1; ++i)
        mbox += "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: " + std::to_string(i) +
                "\n\nbody\n\n";
    const std::string path = dir_.file("two_batches.mbox");
    ce::testing::write_file(path, mbox);

    // Called for each message of a batch once it is committed: the first
    // batch's messages (up to kBatchSize, fewer on a slow machine) stay.
    size_t committed = 0;
    const auto take_folder_away = [&] {
        if (committed++ > 0) return;
        store::Database other(dir_.file("store.db"), store::Database::ReadWrite);
        other.exec(("DELETE FROM folders WHERE id = " + std::to_string(folder.id)).c_str());
    };
    ImportSummary summary;
    MessageImporter(file_, folder, summary, take_folder_away).import_source(path);
    EXPECT_EQ(summary.imported, committed);
    EXPECT_LE(committed, MessageImporter::kBatchSize);
    ASSERT_EQ(summary.skipped.size(), 1u);
    EXPECT_TRUE(summary.skipped[0].second.starts_with("the store failed: "));
    EXPECT_EQ(rows_of(dir_.file("store.db"), "messages"), static_cast<int64_t>(committed));
}

// A message larger than the read-ahead's whole budget waits until it is the
// only one queued: the writer, waiting for more, takes the few before it.
TEST_F(MessageImportTest, AMessageLargerThanTheReadAheadComesInAfterTheFewBeforeIt) {
    // The attachment's bytes count twice, once as the attachment and once within the MIME text.
    // With a budget of 100 it would be 51 bytes long, and 2 * 51 = 102 is already over the budget.
    const std::string attachment(SourceReader::kQueuedBytes / 2 + 1, 'x');
    const std::string mbox =
        "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: small\n\nbody\n\n"
        "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: large\n"
        "Content-Type: application/octet-stream\nContent-Transfer-Encoding: 8bit\n"
        "Content-Disposition: attachment; filename=a.bin\n\n" +
        attachment + "\n";
    const std::string path = dir_.file("one-large.mbox");
    ce::testing::write_file(path, mbox);

    ImportSummary summary;
    MessageImporter(file_, inbox_, summary).import_source(path);
    EXPECT_EQ(summary.imported, 2u);
    const std::vector<store::ObjectKey> messages = inbox_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(text_property(*file_, messages[1], PR_SUBJECT_W), "large");
}

// Large values wait in staging files, each an open file: the messages read
// ahead hold no more of them than the queue's budget of bytes allows, however
// far behind the writing is.
TEST_F(MessageImportTest, MessagesReadAheadHoldFewStagingFiles) {
    constexpr size_t kMessages = 24;
    // One twelfth of the budget, held twice for each message, lets about six messages wait. With a
    // budget of 1200 an attachment is 100 bytes, budgeted is 1200 / 200 = 6, and the limit below
    // is 2 * (6 + 2) = 16 files, where all 24 messages would need 48.
    const std::string attachment(SourceReader::kQueuedBytes / 12, 'x');
    std::string mbox;
    for (size_t i = 0; i < kMessages; ++i)
        mbox += "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: " + std::to_string(i) +
                "\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: 8bit\n"
                "Content-Disposition: attachment; filename=a.bin\n\n" +
                attachment + "\n\n";
    const std::string path = dir_.file("large.mbox");
    ce::testing::write_file(path, mbox);

    const size_t before = open_files();
    SourceReader reader(path, file_->path());
    // Nothing is taken: the reading goes on until it waits for room.
    size_t open = 0;
    for (size_t still = 0; still < 10; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        still = std::exchange(open, open_files()) == open ? still + 1 : 0;
    // Each message holds two, its attachment and its MIME text; one more
    // message waits alone or is being read.
    const size_t budgeted = SourceReader::kQueuedBytes / (2 * attachment.size());
    EXPECT_LE(open - before, 2 * (budgeted + 2)) << "of " << 2 * kMessages;

    // Taking the events makes room again, and every message must still arrive: the budget delays
    // reading but drops nothing. std::get throws if an event is something other than an Arrival,
    // so that fails the test too.
    size_t read = 0;
    while (std::optional<SourceEvent> event = reader.next())
        read += std::get<Arrival>(*event).prepared != nullptr;
    EXPECT_EQ(read, kMessages);
}

}  // namespace
}  // namespace mailstore
