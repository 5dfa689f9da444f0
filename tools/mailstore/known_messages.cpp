/*
 * Tells whether a folder already holds a message with exactly the given bytes. A digest of size
 * and hash narrows the candidates, and the stored MIME text of each one is then compared piece by
 * piece. The caller adds each message it writes and must report how the batch ended, as
 * uncommitted entries stay in a map of their own until then.
 */
#include "known_messages.h"

#include <bit>
#include <cstring>
#include <string>

namespace mailstore {
namespace {

constexpr size_t kPiece = 64 * 1024;

// Reads up to `size` bytes, as many as the content has.
size_t fill(ContentReader& reader, std::string& buffer) {
    // A single read may give less than asked. Reading on until the buffer is full or the content
    // ends keeps both contents at the same offset in same_bytes.
    size_t got = 0;
    while (got < buffer.size()) {
        const size_t n = reader.read(buffer.data() + got, buffer.size() - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool same_bytes(const Content& a, const Content& b) {
    auto left = a.open();
    auto right = b.open();
    std::string x(kPiece, '\0'), y(kPiece, '\0');
    for (;;) {
        const size_t n = fill(*left, x);
        if (n != fill(*right, y) || std::memcmp(x.data(), y.data(), n) != 0) return false;
        // A short piece means both ended together. Contents of exactly 65536 bytes take a second
        // round, where both give 0.
        if (n < kPiece) return true;
    }
}

}  // namespace

KnownMessages::KnownMessages(std::shared_ptr<store::StoreFile> file, store::ObjectKey folder)
    : file_(std::move(file)), folder_(folder) {}

void Digest::mix(uint64_t word) {
    // The product carries a difference only towards higher bits; the shift brings it back to the
    // lower ones.
    hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15u;
    hash_ ^= hash_ >> 29;
}

void Digest::add(const char* bytes, size_t count) {
    static_assert(std::endian::native == std::endian::little, "words are read as the tail is kept");
    // Example: after 3 bytes, an add of 10 uses 5 to complete the tail, mixes it, and leaves 5 in
    // the new tail, with size_ at 13.
    const char* const end = bytes + count;
    // Bytes that complete the tail, then whole words, then a new tail.
    while (size_ % 8 != 0 && bytes != end) {
        tail_ |= uint64_t{static_cast<unsigned char>(*bytes++)} << (8 * (size_ % 8));
        if (++size_ % 8 == 0) {
            mix(tail_);
            tail_ = 0;
        }
    }
    for (; end - bytes >= 8; bytes += 8, size_ += 8) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        mix(word);
    }
    for (; bytes != end; ++bytes, ++size_)
        tail_ |= uint64_t{static_cast<unsigned char>(*bytes)} << (8 * (size_ % 8));
}

// Keeps invariant 1 when the store fails midway: the folder counts as read
// only once every message of it is in `kept_`, so the next question reads it
// again instead of trusting a part.
void KnownMessages::read_folder() {
    std::multimap<Digest, store::ObjectKey> kept;
    for (const store::ObjectKey& message :
         all_rows(*file_, {store::TableKind::Contents, folder_.id, folder_.store})) {
        auto raw = value_content(file_, message, PR_CE_MIME_TEXT);
        if (!raw) continue;
        Digest digest;
        auto reader = raw->open();
        std::string buffer(kPiece, '\0');
        while (const size_t n = reader->read(buffer.data(), buffer.size()))
            digest.add(buffer.data(), n);
        kept.emplace(digest, message);
    }
    kept_ = std::move(kept);
    read_ = true;
}

bool KnownMessages::holds(const std::multimap<Digest, store::ObjectKey>& messages,
                          const Digest& digest, const Content& raw) const {
    const auto [first, last] = messages.equal_range(digest);
    for (auto it = first; it != last; ++it) {
        auto stored = value_content(file_, it->second, PR_CE_MIME_TEXT);
        if (stored && same_bytes(*stored, raw)) return true;
    }
    return false;
}

bool KnownMessages::contains(const Digest& digest, const Content& raw) {
    if (!read_) read_folder();
    return holds(kept_, digest, raw) || holds(pending_, digest, raw);
}

void KnownMessages::add(const Digest& digest, const store::ObjectKey& message) {
    pending_.emplace(digest, message);
}

void KnownMessages::batch_committed() {
    // Entries with equal digests move over too, as a multimap refuses none. If the folder is still
    // unread, read_folder later replaces kept_ whole, so nothing is doubled.
    kept_.merge(pending_);
    pending_.clear();
}

void KnownMessages::batch_rolled_back() {
    pending_.clear();
}

}  // namespace mailstore
