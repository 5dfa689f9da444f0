// Writes imported messages into the open batch: each message's own row, its
// recipients and attachments at once, and the property rows of several
// messages together, a few statements for many messages (SQLite's cost of a
// statement over many rows is far below that of one statement per row).
// Whatever is gathered is written by flush(), which the batch calls before
// it commits; the messages whose values the gathered rows view are held
// until then.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "known_messages.h"
#include "store/staging.h"
#include "store_access.h"
#include "stored_message.h"

namespace mailstore {

// The bytes of a content, read before anything of the message is written;
// with their digest when asked (the MIME text's, which tells a message the
// folder already holds). Small ones are held in memory, larger ones wait in
// a staging file beside the store.
class PreparedValue {
  public:
    enum Digesting { WithoutDigest, WithDigest };
    PreparedValue(const Content& content, const std::string& store_path,
                  Digesting digesting = WithoutDigest);

    uint64_t size() const { return size_; }
    const Digest& digest() const { return digest_; }
    // The bytes when they are held in memory; none when they are staged.
    std::optional<std::string_view> bytes() const;
    const store::StagingFile* staged() const { return staged_.get(); }

  private:
    std::string bytes_;
    std::unique_ptr<store::StagingFile> staged_;
    uint64_t size_ = 0;
    Digest digest_;
};

// The bytes of `value`, read from where they wait; `value` must outlive the
// content and its readers.
std::unique_ptr<const Content> prepared_content(const PreparedValue& value);

// A message whose values are read: the mail's fields, which are plain data
// (its contents are let go once read), and its values' bytes. What the store
// keeps of it is worked out where it is written.
struct PreparedMessage {
    MailMessage mail;
    std::vector<PreparedValue> attachment_data;  // one per stored attachment
    std::optional<PreparedValue> mime_text;
};

using WrittenMessages = std::vector<std::unique_ptr<const PreparedMessage>>;

// Invariant: every row of `rows_` views a value of a message in `held_`, or
// a text of what the store keeps of it, in `stored_`.
class MessageWriter {
  public:
    explicit MessageWriter(store::StoreFile& file) : file_(file) {}

    // Where the messages go once their rows are written; without it, and
    // for messages with staged values, they end here. Memory is freed at
    // least cost by the thread that took it.
    void let_go_to(std::function<void(WrittenMessages)> let_go) { let_go_ = std::move(let_go); }

    // Must be called inside the batch's transaction.
    store::ObjectKey write(const store::ObjectKey& folder,
                           std::unique_ptr<const PreparedMessage> message);
    // Writes every gathered row and lets go of the messages.
    void flush();
    // Forgets what was gathered, for a batch that was rolled back.
    void drop();

  private:
    void number(const store::ObjectKey& owner, ULONG tag, int64_t value);
    void text(const store::ObjectKey& owner, ULONG tag, const std::u16string& value);
    void value(const store::ObjectKey& owner, ULONG tag, const PreparedValue& value);

    store::StoreFile& file_;
    std::vector<store::NewProp> rows_;
    WrittenMessages held_;
    std::deque<StoredMessage> stored_;  // grows without moving what it holds
    std::function<void(WrittenMessages)> let_go_;
    bool wrote_staged_ = false;  // a value of `held_` came from a staging file
};

}  // namespace mailstore
