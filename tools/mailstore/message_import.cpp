#include "message_import.h"

#include <optional>
#include <thread>

#include "store/failure.h"

namespace mailstore {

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
        read_source(path, *this);
        commit();
    } catch (const MailError& e) {
        commit();
        summary_.skipped.emplace_back(path, e.what());
    } catch (const store::Failure& e) {
        const size_t lost = pending_;
        transaction_.reset();  // rolls back the batch
        known_.batch_rolled_back();
        writer_.drop();
        pending_ = 0;
        summary_.imported -= lost;
        std::string reason = std::string("the store failed: ") + e.what();
        if (lost) reason += "; " + std::to_string(lost) + " messages read before it were not kept";
        summary_.skipped.emplace_back(path, reason);
    }
}

void MessageImporter::begin_batch() {
    const auto since_commit = std::chrono::steady_clock::now() - last_commit_;
    if (since_commit < kYieldTime) std::this_thread::sleep_for(kYieldTime - since_commit);
    transaction_ = std::make_unique<store::StoreFile::Transaction>(*file_);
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
    folder_ = path.empty() ? root_ : folder_at(*file_, root_, path);
}

void MessageImporter::message(MailMessage message, const std::string& origin) {
    auto prepared = std::make_unique<PreparedMessage>();
    try {
        for (auto it = message.attachments.begin(); it != message.attachments.end();) {
            try {
                prepared->attachment_data.emplace_back(*it->content, file_->path());
                ++it;
            } catch (const MailError& e) {
                summary_.notes.emplace_back(
                    origin, "attachment \"" + it->file_name + "\" left out: " + e.what());
                it = message.attachments.erase(it);
            }
        }
        if (message.raw)
            prepared->mime_text.emplace(*message.raw, file_->path(), PreparedValue::WithDigest);
    } catch (const MailError& e) {
        skipped(origin, e.what());
        return;
    }
    if (prepared->mime_text) {
        const Digest& digest = prepared->mime_text->digest();
        // A message of the open batch is compared by its stored bytes.
        if (known_.written_in_batch(digest)) writer_.flush();
        if (known_.contains(digest, *message.raw)) {
            ++summary_.already_there;
            return;
        }
    }
    prepared->stored = to_stored_message(
        message, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));

    if (!transaction_) begin_batch();
    const std::optional<Digest> digest =
        prepared->mime_text ? std::optional(prepared->mime_text->digest()) : std::nullopt;
    const store::ObjectKey written = writer_.write(folder_, std::move(prepared));
    if (digest) known_.add(*digest, written);
    ++summary_.imported;
    for (const std::string& repair : message.repairs)
        summary_.repaired.emplace_back(origin, repair);
    if (++pending_ >= kBatchSize || std::chrono::steady_clock::now() - batch_start_ >= kBatchTime)
        commit();
}

void MessageImporter::skipped(const std::string& origin, const std::string& reason) {
    summary_.skipped.emplace_back(origin, reason);
}

}  // namespace mailstore
