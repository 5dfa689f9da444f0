#include "message_import.h"

#include <algorithm>
#include <bit>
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
    // The bytes when they are held in memory; none when they wait in a
    // staging file.
    std::optional<std::string_view> bytes() const {
        if (staged_) return std::nullopt;
        return bytes_;
    }
    const store::StagingFile* staged() const { return staged_.get(); }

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

// UTF-16 text as the store keeps it, viewed in place: the store's strings
// are UTF-16LE, this machine's order.
std::string_view utf16_view(const std::u16string& text) {
    static_assert(std::endian::native == std::endian::little);
    return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

// The property rows of one message, written together: a value that waits in
// a staging file is written on its own, after the rows before it.
class MessageRows {
  public:
    explicit MessageRows(store::StoreFile& file) : file_(file) {}

    void number(const ObjectKey& owner, ULONG tag, int64_t value) {
        rows_.push_back({owner, tag, value, {}});
    }
    void bytes(const ObjectKey& owner, ULONG tag, std::string_view value) {
        rows_.push_back({owner, tag, 0, value});
    }
    void text(const ObjectKey& owner, ULONG tag, const std::u16string& value) {
        bytes(owner, tag, utf16_view(value));
    }
    void value(const ObjectKey& owner, ULONG tag, const PreparedValue& value) {
        if (const auto held = value.bytes()) return bytes(owner, tag, *held);
        write();
        file_.set_value_from_file(owner, tag, value.staged()->fd(), value.size());
    }
    void write() {
        file_.add_props(rows_);
        rows_.clear();
    }

  private:
    store::StoreFile& file_;
    std::vector<store::NewProp> rows_;
};

int64_t number_of(const StoredProperty& property) {
    if (const auto* number = std::get_if<LONG>(&property.value)) return *number;
    if (const auto* flag = std::get_if<bool>(&property.value)) return *flag ? 1 : 0;
    const FILETIME time = std::get<FILETIME>(property.value);
    return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

ObjectKey write_message(store::StoreFile& file, const ObjectKey& folder,
                        const PreparedMessage& message) {
    const int64_t id = file.create_message(folder.id);
    const ObjectKey key{Kind::Message, id, folder.store};
    MessageRows rows(file);
    for (const StoredProperty& property : message.stored.properties) {
        if (const auto* text = std::get_if<std::u16string>(&property.value))
            rows.text(key, property.tag, *text);
        else
            rows.number(key, property.tag, number_of(property));
    }
    if (message.mime_text) rows.value(key, PR_CE_MIME_TEXT, *message.mime_text);

    for (const StoredRecipient& r : message.stored.recipients) {
        const ObjectKey recipient{Kind::Recipient, file.add_recipient(id), folder.store};
        rows.number(recipient, PR_RECIPIENT_TYPE, r.type);
        rows.text(recipient, PR_EMAIL_ADDRESS_W, r.address);
        rows.text(recipient, PR_DISPLAY_NAME_W, r.display_name);
        rows.text(recipient, PR_ADDRTYPE_W, r.address_type);
    }
    for (size_t i = 0; i < message.stored.attachments.size(); ++i) {
        const PreparedValue& data = message.attachment_data[i];
        const StoredAttachment& stored = message.stored.attachments[i];
        const ObjectKey attachment{Kind::Attachment, file.add_attachment(id), folder.store};
        rows.number(attachment, PR_ATTACH_METHOD, ATTACH_BY_VALUE);
        rows.text(attachment, PR_ATTACH_FILENAME_W, stored.file_name);
        rows.text(attachment, PR_ATTACH_MIME_TAG_W, stored.mime_type);
        if (!stored.content_id.empty())
            rows.text(attachment, PR_ATTACH_CONTENT_ID_W, stored.content_id);
        // The size property is 32 bits wide; a larger attachment says the most it can.
        rows.number(attachment, PR_ATTACH_SIZE,
                    static_cast<int64_t>(std::min<uint64_t>(data.size(), INT32_MAX)));
        rows.value(attachment, PR_ATTACH_DATA_BIN, data);
    }
    rows.write();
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
