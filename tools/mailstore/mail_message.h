// A mail message as the import and export see it: plain values, free of both
// GMime and the message store. Texts are UTF-8; line ends in the body are
// "\n".
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mailstore {

// A fault of the input or of a write that ends the work on one message.
class MailError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads a content once, front to back.
class ContentReader {
  public:
    virtual ~ContentReader() = default;
    // Fills up to `size` bytes of `buffer`; 0 means the end. Throws MailError
    // when the bytes cannot be read.
    virtual size_t read(char* buffer, size_t size) = 0;
};

// Bytes that may be too large to hold: each open() reads them from the start,
// so they can be read more than once, piece by piece.
class Content {
  public:
    virtual ~Content() = default;
    virtual std::unique_ptr<ContentReader> open() const = 0;
};

// A content held in memory.
std::shared_ptr<const Content> bytes_content(std::string bytes);
// A reader of `bytes`, which `owner` (if any) keeps alive while it reads.
std::unique_ptr<ContentReader> view_reader(std::shared_ptr<const void> owner,
                                           std::string_view bytes);
// Every byte of a content, for contents known to be small.
std::string read_all(const Content& content);

struct Mailbox {
    std::string name;  // the display name; may be empty
    std::string address;
};

enum class RecipientType { To = 1, Cc = 2, Bcc = 3 };

struct Recipient {
    RecipientType type;
    Mailbox mailbox;
};

struct Attachment {
    std::string file_name;
    std::string mime_type;                   // "type/subtype"
    std::shared_ptr<const Content> content;  // the decoded bytes
    std::string content_id{};                // without angle brackets; may be empty
};

// Where the message's time came from.
enum class TimeSource { Date, Received, None };

struct MailMessage {
    std::string subject;
    std::optional<Mailbox> sender;
    std::vector<Recipient> recipients;  // in header order: To, then Cc, then Bcc
    std::optional<std::chrono::sys_seconds> time;
    TimeSource time_source = TimeSource::None;
    bool read = false;
    std::string body;
    std::vector<Attachment> attachments;
    std::string message_id;  // without angle brackets; may be empty
    // The message exactly as it came in; none for a message built from values.
    std::shared_ptr<const Content> raw;
    // What was wrong with the bytes and was mended to read them.
    std::vector<std::string> repairs;
};

}  // namespace mailstore
