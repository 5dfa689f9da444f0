#include "message_import.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <thread>

#include "store/failure.h"
#include "store/staging.h"
#include "stored_message.h"

namespace mailstore {
namespace {

using store::Kind;
using store::ObjectKey;
using store::Prop;

// Values up to this size are held in memory; larger ones wait in a staging
// file beside the store.
constexpr size_t kInMemoryLimit = 1 << 20;

// The bytes of a content, read before anything of the message is written;
// with their digest when asked (the MIME text's, which tells a message the
// folder already holds).
class PreparedValue {
  public:
    enum Digesting { WithoutDigest, WithDigest };
    PreparedValue(const Content& content, const std::string& store_path,
                  Digesting digesting = WithoutDigest) {
        auto reader = content.open();
        // On the stack: a heap buffer of this size per value makes the heap
        // grow and shrink with every message.
        char buffer[64 * 1024];
        while (size_t n = reader->read(buffer, sizeof buffer)) {
            if (!staged_ && bytes_.size() + n > kInMemoryLimit) {
                staged_ = std::make_unique<store::StagingFile>(store_path);
                staged_->write_at(0, bytes_.data(), bytes_.size());
                bytes_.clear();
                bytes_.shrink_to_fit();
            }
            if (staged_)
                staged_->write_at(size_, buffer, n);
            else
                bytes_.append(buffer, n);
            size_ += n;
            if (digesting == WithDigest) digest_.add(buffer, n);
        }
    }

    uint64_t size() const { return size_; }
    const Digest& digest() const { return digest_; }

    void write(store::StoreFile& file, const ObjectKey& key, ULONG tag) const {
        if (staged_)
            file.set_value_from_file(key, tag, staged_->file(), size_);
        else
            file.add_prop(key, Prop{tag, 0, bytes_});
    }

  private:
    std::string bytes_;
    std::unique_ptr<store::StagingFile> staged_;
    uint64_t size_ = 0;
    Digest digest_;
};

struct PreparedMessage {
    StoredMessage stored;
    std::vector<PreparedValue> attachment_data;  // one per stored attachment
    std::optional<PreparedValue> mime_text;
};

Prop to_prop(const StoredProperty& property) {
    Prop prop{property.tag, 0, {}};
    if (const auto* number = std::get_if<LONG>(&property.value))
        prop.number = *number;
    else if (const auto* flag = std::get_if<bool>(&property.value))
        prop.number = *flag ? 1 : 0;
    else if (const auto* time = std::get_if<FILETIME>(&property.value))
        prop.number =
            static_cast<int64_t>((uint64_t{time->dwHighDateTime} << 32) | time->dwLowDateTime);
    else
        prop.bytes = utf16_bytes(std::get<std::u16string>(property.value));
    return prop;
}

ObjectKey write_message(store::StoreFile& file, const ObjectKey& folder,
                        const PreparedMessage& message) {
    const int64_t id = file.create_message(folder.id);
    const ObjectKey key{Kind::Message, id, folder.store};
    for (const StoredProperty& property : message.stored.properties)
        file.add_prop(key, to_prop(property));
    if (message.mime_text) message.mime_text->write(file, key, PR_CE_MIME_TEXT);

    for (const StoredRecipient& r : message.stored.recipients) {
        const ObjectKey recipient{Kind::Recipient, file.add_recipient(id), folder.store};
        file.add_prop(recipient, Prop{PR_RECIPIENT_TYPE, r.type, {}});
        file.add_prop(recipient, Prop{PR_EMAIL_ADDRESS_W, 0, utf16_bytes(r.address)});
        file.add_prop(recipient, Prop{PR_DISPLAY_NAME_W, 0, utf16_bytes(r.display_name)});
        file.add_prop(recipient, Prop{PR_ADDRTYPE_W, 0, utf16_bytes(r.address_type)});
    }
    for (size_t i = 0; i < message.stored.attachments.size(); ++i) {
        const PreparedValue& data = message.attachment_data[i];
        const StoredAttachment& stored = message.stored.attachments[i];
        const ObjectKey attachment{Kind::Attachment, file.add_attachment(id), folder.store};
        file.add_prop(attachment, Prop{PR_ATTACH_METHOD, ATTACH_BY_VALUE, {}});
        file.add_prop(attachment, Prop{PR_ATTACH_FILENAME_W, 0, utf16_bytes(stored.file_name)});
        file.add_prop(attachment, Prop{PR_ATTACH_MIME_TAG_W, 0, utf16_bytes(stored.mime_type)});
        if (!stored.content_id.empty())
            file.add_prop(attachment,
                          Prop{PR_ATTACH_CONTENT_ID_W, 0, utf16_bytes(stored.content_id)});
        // The size property is 32 bits wide; a larger attachment says the most it can.
        file.add_prop(attachment,
                      Prop{PR_ATTACH_SIZE,
                           static_cast<int64_t>(std::min<uint64_t>(data.size(), INT32_MAX)),
                           {}});
        data.write(file, attachment, PR_ATTACH_DATA_BIN);
    }
    return key;
}

}  // namespace

MessageImporter::MessageImporter(std::shared_ptr<store::StoreFile> file, ObjectKey folder,
                                 ImportSummary& summary, std::function<void()> on_message)
    : file_(std::move(file)),
      root_(folder),
      folder_(folder),
      summary_(summary),
      on_message_(std::move(on_message)),
      known_(file_, folder_) {}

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
    PreparedMessage prepared;
    try {
        for (auto it = message.attachments.begin(); it != message.attachments.end();) {
            try {
                prepared.attachment_data.emplace_back(*it->content, file_->path());
                ++it;
            } catch (const MailError& e) {
                summary_.notes.emplace_back(
                    origin, "attachment \"" + it->file_name + "\" left out: " + e.what());
                it = message.attachments.erase(it);
            }
        }
        if (message.raw)
            prepared.mime_text.emplace(*message.raw, file_->path(), PreparedValue::WithDigest);
    } catch (const MailError& e) {
        skipped(origin, e.what());
        return;
    }
    if (prepared.mime_text && known_.contains(prepared.mime_text->digest(), *message.raw)) {
        ++summary_.already_there;
        return;
    }
    prepared.stored = to_stored_message(
        message, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));

    if (!transaction_) begin_batch();
    const ObjectKey written = write_message(*file_, folder_, prepared);
    if (prepared.mime_text) known_.add(prepared.mime_text->digest(), written);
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
