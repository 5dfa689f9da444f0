/*
 * Takes messages from a source's reader, or one at a time from a caller, and writes them to the
 * store in batches. Both ways meet in receive(), which records notes, drops a message already
 * held, opens a transaction if none is open, and commits once the batch is full. The summary
 * counts a message as soon as it is written, while the callback waits for the commit, so a store
 * failure has to take the uncommitted ones off the count again.
 */
#include "message_import.h"

#include <optional>
#include <thread>
#include <variant>

#include "background_checkpoints.h"
#include "store/failure.h"

namespace mailstore {
namespace {

// While it lives, the messages the writer is done with go back to the
// reader's thread, which made them.
class LettingGoTo {
  public:
    LettingGoTo(MessageWriter& writer, SourceReader& reader) : writer_(writer) {
        writer_.let_go_to([&reader](WrittenMessages done) { reader.give_back(std::move(done)); });
    }
    // The writer outlives the reader, so the callback must be gone before the reader it refers to.
    // Declaring this guard after the reader ensures that order.
    ~LettingGoTo() { writer_.let_go_to({}); }
    LettingGoTo(const LettingGoTo&) = delete;
    LettingGoTo& operator=(const LettingGoTo&) = delete;

  private:
    MessageWriter& writer_;
};

}  // namespace

MessageImporter::MessageImporter(std::shared_ptr<store::StoreFile> file, store::ObjectKey folder,
                                 ImportSummary& summary, std::function<void()> on_message)
    : file_(std::move(file)),
      root_(folder),
      folder_(folder),
      summary_(summary),
      on_message_(std::move(on_message)),
      known_(file_, folder_),
      writer_(*file_) {}

void MessageImporter::import_source(const std::string& path) {
    pending_ = 0;
    folder_ = root_;
    try {
        const BackgroundCheckpoints checkpoints(file_);
        // Ends (and waits for) the reading before a failure is handled.
        SourceReader reader(path, file_->path());
        const LettingGoTo letting_go(writer_, reader);
        while (std::optional<SourceEvent> event = reader.next()) {
            if (auto* arrival = std::get_if<Arrival>(&*event))
                receive(std::move(*arrival));
            else
                folder(std::get<SubfolderStart>(*event).path);
        }
        commit();
    } catch (const MailError& e) {
        // Messages read before the source failed are whole, so the open batch is kept.
        commit();
        summary_.skipped.emplace_back(path, e.what());
    } catch (const store::Failure& e) {
        const size_t lost = pending_;
        transaction_.reset();  // rolls back the batch
        known_.batch_rolled_back();
        writer_.drop();
        pending_ = 0;
        // These were counted when written. With 1200 counted and 200 of them uncommitted, 1000
        // remain.
        summary_.imported -= lost;
        std::string reason = std::string("the store failed: ") + e.what();
        if (lost) reason += "; " + std::to_string(lost) + " messages read before it were not kept";
        summary_.skipped.emplace_back(path, reason);
    }
}

void MessageImporter::begin_batch() {
    const auto since_commit = std::chrono::steady_clock::now() - last_commit_;
    // With the last commit 1 ms ago, this sleeps for the other 2 ms.
    if (since_commit < kYieldTime) std::this_thread::sleep_for(kYieldTime - since_commit);
    transaction_ = std::make_unique<store::StoreFile::Transaction>(*file_);
    // Taken last, so that neither the sleep nor the opening of the transaction uses up kBatchTime.
    batch_start_ = std::chrono::steady_clock::now();
}

void MessageImporter::commit() {
    if (!transaction_) return;
    writer_.flush();
    transaction_->commit();
    transaction_.reset();
    known_.batch_committed();
    last_commit_ = std::chrono::steady_clock::now();
    if (on_message_)
        for (size_t i = 0; i < pending_; ++i) on_message_();
    pending_ = 0;
}

void MessageImporter::folder(const std::vector<std::string>& path) {
    // The path starts from root_, not from the current folder_: after A/B, a path of C means C
    // beside A, not below B.
    folder_ = path.empty() ? root_ : folder_at(*file_, root_, path);
}

void MessageImporter::message(MailMessage message, const std::string& origin) {
    // The batch may stay open afterwards, so the caller has to end with commit().
    receive(prepare_message(std::move(message), origin, file_->path()));
}

void MessageImporter::receive(Arrival arrival) {
    for (std::string& note : arrival.notes) summary_.notes.emplace_back(arrival.origin, note);
    if (!arrival.prepared) {
        skipped(arrival.origin, arrival.failure);
        return;
    }
    std::optional<Digest> digest;
    if (const std::optional<PreparedValue>& mime_text = arrival.prepared->mime_text) {
        digest = mime_text->digest();
        // A message of the open batch is compared by its stored bytes.
        if (known_.written_in_batch(*digest)) writer_.flush();
        if (known_.contains(*digest, *prepared_content(*mime_text))) {
            ++summary_.already_there;
            return;
        }
    }
    // Opened only once there is a message to write, so a source whose messages are all held
    // already starts no transaction.
    if (!transaction_) begin_batch();
    const store::ObjectKey written = writer_.write(folder_, std::move(arrival.prepared));
    if (digest) known_.add(*digest, written);
    ++summary_.imported;
    for (std::string& repair : arrival.repairs)
        summary_.repaired.emplace_back(arrival.origin, std::move(repair));
    if (++pending_ >= kBatchSize || std::chrono::steady_clock::now() - batch_start_ >= kBatchTime)
        commit();
}

void MessageImporter::skipped(const std::string& origin, const std::string& reason) {
    summary_.skipped.emplace_back(origin, reason);
}

}  // namespace mailstore
