#include "message_writer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <utility>

namespace mailstore {
namespace {

using store::Kind;
using store::ObjectKey;

// Values up to this size are held in memory.
constexpr size_t kInMemoryLimit = 1 << 20;

// Gathered rows are written once there are this many: a few of the store's
// statements' worth, from a few dozen messages.
constexpr size_t kRowsPerFlush = 512;

// UTF-16 text as the store keeps it, viewed in place: the store's strings
// are UTF-16LE, this machine's order.
std::string_view utf16_view(const std::u16string& text) {
    static_assert(std::endian::native == std::endian::little);
    return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

int64_t number_of(const StoredProperty& property) {
    if (const auto* number = std::get_if<LONG>(&property.value)) return *number;
    if (const auto* flag = std::get_if<bool>(&property.value)) return *flag ? 1 : 0;
    const FILETIME time = std::get<FILETIME>(property.value);
    return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

}  // namespace

PreparedValue::PreparedValue(const Content& content, const std::string& store_path,
                             Digesting digesting) {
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
    if (staged_) staged_->write_out();
}

std::optional<std::string_view> PreparedValue::bytes() const {
    if (staged_) return std::nullopt;
    return bytes_;
}

namespace {

class StagedReader : public ContentReader {
  public:
    explicit StagedReader(const store::StagingFile& file) : file_(file) {}

    size_t read(char* buffer, size_t size) override {
        const size_t n = file_.read_at(at_, buffer, size);
        at_ += n;
        return n;
    }

  private:
    const store::StagingFile& file_;
    uint64_t at_ = 0;
};

// Views `value`, which outlives it and its readers.
class PreparedContent : public Content {
  public:
    explicit PreparedContent(const PreparedValue& value) : value_(value) {}
    std::unique_ptr<ContentReader> open() const override {
        if (const auto held = value_.bytes()) return view_reader(nullptr, *held);
        return std::make_unique<StagedReader>(*value_.staged());
    }

  private:
    const PreparedValue& value_;
};

}  // namespace

std::unique_ptr<const Content> prepared_content(const PreparedValue& value) {
    return std::make_unique<PreparedContent>(value);
}

ObjectKey MessageWriter::write(const ObjectKey& folder,
                               std::unique_ptr<const PreparedMessage> prepared) {
    const PreparedMessage& message = *prepared;
    held_.push_back(std::move(prepared));
    stored_.push_back(to_stored_message(
        message.mail, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
    const StoredMessage& stored = stored_.back();
    const int64_t id = file_.create_message(folder.id);
    const ObjectKey key{Kind::Message, id, folder.store};
    for (const StoredProperty& property : stored.properties) {
        if (const auto* text = std::get_if<std::u16string>(&property.value))
            this->text(key, property.tag, *text);
        else
            number(key, property.tag, number_of(property));
    }
    if (message.mime_text) value(key, PR_CE_MIME_TEXT, *message.mime_text);

    std::vector<std::vector<store::Prop>> recipients;
    recipients.reserve(stored.recipients.size());
    for (const StoredRecipient& r : stored.recipients)
        recipients.push_back({{PR_RECIPIENT_TYPE, r.type, {}},
                              {PR_EMAIL_ADDRESS_W, 0, std::string(utf16_view(r.address))},
                              {PR_DISPLAY_NAME_W, 0, std::string(utf16_view(r.display_name))},
                              {PR_ADDRTYPE_W, 0, std::string(utf16_view(r.address_type))}});
    file_.add_recipients(id, std::move(recipients));
    for (size_t i = 0; i < stored.attachments.size(); ++i) {
        const PreparedValue& data = message.attachment_data[i];
        const StoredAttachment& values = stored.attachments[i];
        const ObjectKey attachment{Kind::Attachment, file_.add_attachment(id), folder.store};
        number(attachment, PR_ATTACH_METHOD, ATTACH_BY_VALUE);
        text(attachment, PR_ATTACH_FILENAME_W, values.file_name);
        text(attachment, PR_ATTACH_MIME_TAG_W, values.mime_type);
        if (!values.content_id.empty()) text(attachment, PR_ATTACH_CONTENT_ID_W, values.content_id);
        // The size property is 32 bits wide; a larger attachment says the most it can.
        number(attachment, PR_ATTACH_SIZE,
               static_cast<int64_t>(std::min<uint64_t>(data.size(), INT32_MAX)));
        value(attachment, PR_ATTACH_DATA_BIN, data);
    }
    // A message with staged values is let go at once, and its staging files
    // closed with it: a batch of large messages holds no more files open
    // than one of them.
    if (wrote_staged_ || rows_.size() >= kRowsPerFlush) flush();
    return key;
}

void MessageWriter::flush() {
    file_.add_props(rows_);
    // Staging files are closed here and now; see write().
    if (let_go_ && !wrote_staged_ && !held_.empty()) let_go_(std::exchange(held_, {}));
    drop();
}

void MessageWriter::drop() {
    rows_.clear();
    held_.clear();
    stored_.clear();
    wrote_staged_ = false;
}

void MessageWriter::number(const ObjectKey& owner, ULONG tag, int64_t value) {
    rows_.push_back({owner, tag, value, {}});
}

void MessageWriter::text(const ObjectKey& owner, ULONG tag, const std::u16string& value) {
    rows_.push_back({owner, tag, 0, utf16_view(value)});
}

// A staged value is written on its own, after the rows gathered before it,
// so the rows keep the order of the messages' values.
void MessageWriter::value(const ObjectKey& owner, ULONG tag, const PreparedValue& value) {
    if (const auto held = value.bytes()) {
        rows_.push_back({owner, tag, 0, *held});
        return;
    }
    file_.add_props(rows_);
    rows_.clear();
    file_.set_value_from_file(owner, tag, value.staged()->file(), value.size());
    wrote_staged_ = true;
}

}  // namespace mailstore
