#include <algorithm>
#include <cstring>

#include "mail_message.h"

namespace mailstore {
namespace {

class BytesReader : public ContentReader {
  public:
    explicit BytesReader(const std::string& bytes) : bytes_(bytes) {}
    size_t read(char* buffer, size_t size) override {
        const size_t n = std::min(size, bytes_.size() - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }

  private:
    const std::string& bytes_;
    size_t position_ = 0;
};

class BytesContent : public Content, public std::enable_shared_from_this<BytesContent> {
  public:
    explicit BytesContent(std::string bytes) : bytes_(std::move(bytes)) {}
    std::unique_ptr<ContentReader> open() const override {
        // The reader keeps the content alive, since a caller may drop the
        // content while it still reads.
        struct Holding : BytesReader {
            Holding(std::shared_ptr<const BytesContent> owner)
                : BytesReader(owner->bytes_), owner_(std::move(owner)) {}
            std::shared_ptr<const BytesContent> owner_;
        };
        return std::make_unique<Holding>(shared_from_this());
    }

  private:
    std::string bytes_;
};

}  // namespace

std::shared_ptr<const Content> bytes_content(std::string bytes) {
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
