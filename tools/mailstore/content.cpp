/*
 * Serves message content held in memory through the reader interface. `bytes_content` wraps a
 * string, `open` hands out a `ViewReader` over it, and `read_all` drains any content back into a
 * string. Every reader has its own position, so several can read the same content independently.
 */
#include <algorithm>
#include <cstring>

#include "mail_message.h"

namespace mailstore {
namespace {

// Holds a view and a share in whatever owns the viewed bytes. `read` cuts the delivered part off
// the front of the view, so once that is empty it returns 0, which callers take as the end.
class ViewReader : public ContentReader {
  public:
    ViewReader(std::shared_ptr<const void> owner, std::string_view bytes)
        : owner_(std::move(owner)), rest_(bytes) {}
    size_t read(char* buffer, size_t size) override {
        const size_t n = std::min(size, rest_.size());
        std::memcpy(buffer, rest_.data(), n);
        rest_.remove_prefix(n);
        return n;
    }

  private:
    std::shared_ptr<const void> owner_;
    std::string_view rest_;
};

class BytesContent : public Content, public std::enable_shared_from_this<BytesContent> {
  public:
    explicit BytesContent(std::string bytes) : bytes_(std::move(bytes)) {}
    std::unique_ptr<ContentReader> open() const override {
        // The reader keeps the content alive, since a caller may drop the
        // content while it still reads.
        return view_reader(shared_from_this(), bytes_);
    }

  private:
    std::string bytes_;
};

}  // namespace

std::unique_ptr<ContentReader> view_reader(std::shared_ptr<const void> owner,
                                           std::string_view bytes) {
    return std::make_unique<ViewReader>(std::move(owner), bytes);
}

std::shared_ptr<const Content> bytes_content(std::string bytes) {
    // Must be a shared pointer: `open` calls `shared_from_this`, which throws for an object that
    // no shared pointer owns.
    return std::make_shared<BytesContent>(std::move(bytes));
}

std::string read_all(const Content& content) {
    std::string bytes;
    auto reader = content.open();
    char buffer[16384];
    while (size_t n = reader->read(buffer, sizeof buffer)) bytes.append(buffer, n);
    return bytes;
}

}  // namespace mailstore
