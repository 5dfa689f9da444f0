/*
 * Joins the store layer's paged rows and chunked values into what callers want as a whole: full
 * row lists, decoded property values, and folders found by path or role. Short values are fetched
 * in one get_prop call, while value_content hands out a Content whose readers pull one chunk at a
 * time. Name lookups read a parent's hierarchy table through all_rows and compare display names as
 * UTF-8. Lookups by path and by role start from the default store and give nothing when there is
 * none.
 */
#include "store_access.h"

#include <algorithm>
#include <cstring>

#include "ce/internal/u16.h"
#include "store/entry_id.h"

namespace mailstore {
namespace {

using store::Lookup;
using store::ObjectKey;
using store::Prop;
using store::TableKind;

// Keeps one chunk in piece_ and hands it out from offset_. The shared file pointer keeps the store
// file open for as long as a reader is in use.
class ValueReader : public ContentReader {
  public:
    ValueReader(std::shared_ptr<store::StoreFile> file, store::ValueRef value)
        : file_(std::move(file)), value_(std::move(value)) {}

    size_t read(char* buffer, size_t size) override {
        // Both sides are 0 before the first read, so the same test that notices a used-up chunk
        // also fetches chunk 0.
        if (offset_ == piece_.size()) {
            if (done_ || !file_->read_chunk(value_, next_seq_, piece_)) {
                done_ = true;
                return 0;
            }
            ++next_seq_;
            offset_ = 0;
        }
        // A read stops at the end of the current chunk, so it may return fewer bytes than asked
        // before the value ends: a 10-byte chunk read with size 8 gives 8, then 2. Callers go on
        // until they get 0.
        const size_t n = std::min(size, piece_.size() - offset_);
        std::memcpy(buffer, piece_.data() + offset_, n);
        offset_ += n;
        return n;
    }

  private:
    std::shared_ptr<store::StoreFile> file_;
    store::ValueRef value_;
    int64_t next_seq_ = 0;
    std::string piece_;
    size_t offset_ = 0;
    bool done_ = false;
};

// Holds no read position itself: each open() starts a separate reader at chunk 0, so one value can
// be read several times.
class ValueContent : public Content {
  public:
    ValueContent(std::shared_ptr<store::StoreFile> file, store::ValueRef value)
        : file_(std::move(file)), value_(std::move(value)) {}
    std::unique_ptr<ContentReader> open() const override {
        return std::make_unique<ValueReader>(file_, value_);
    }

  private:
    std::shared_ptr<store::StoreFile> file_;
    store::ValueRef value_;
};

}  // namespace

std::string utf16_bytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t c : text) {
        // The low byte goes first: U+20AC becomes AC 20.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::string utf8_of_utf16_bytes(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    // An odd last byte is dropped by the halved size. The casts to unsigned char stop bytes from
    // 0x80 up from being sign-extended into the other half.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return ce::to_utf8(text);
}

std::vector<ObjectKey> all_rows(store::StoreFile& file, const store::TableSource& source) {
    std::vector<ObjectKey> keys;
    int64_t after = store::kBeforeFirstRow;
    for (;;) {
        const auto batch = file.rows(source, after, 256);
        // A short batch does not end the loop, an empty one does; `after` moves to the last order
        // seen, so the next call goes on behind it.
        if (batch.empty()) return keys;
        after = batch.back().order;
        for (const auto& row : batch) keys.push_back(row.key);
    }
}

std::string text_property(store::StoreFile& file, const ObjectKey& key, ULONG tag) {
    Prop prop;
    // A property that is not found and an empty one look the same to the caller.
    if (file.get_prop(key, tag, prop, UINT64_MAX) != Lookup::Found) return {};
    return utf8_of_utf16_bytes(prop.bytes);
}

std::optional<int64_t> number_property(store::StoreFile& file, const ObjectKey& key, ULONG tag) {
    Prop prop;
    if (file.get_prop(key, tag, prop, 0) != Lookup::Found) return std::nullopt;
    return prop.number;
}

namespace {

std::optional<ObjectKey> child_folder(store::StoreFile& file, const ObjectKey& parent,
                                      const std::string& name) {
    // With several children of one name, the first in table order is taken.
    for (const ObjectKey& child : all_rows(file, {TableKind::Hierarchy, parent.id, parent.store}))
        if (text_property(file, child, PR_DISPLAY_NAME_W) == name) return child;
    return std::nullopt;
}

}  // namespace

std::optional<ObjectKey> find_folder(store::StoreFile& file, const std::string& path) {
    const int64_t store_id = file.default_store();
    if (!store_id) return std::nullopt;
    ObjectKey folder{store::Kind::Folder, file.top_folder(store_id), store_id};
    size_t start = 0;
    while (start < path.size()) {
        // Without a further slash find gives npos, which min cuts to the path's length. For "A/A1"
        // the parts end at 1 and 4, and start goes 0, 2, 5. An empty path gives the top folder
        // itself.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::optional<ObjectKey> found =
            child_folder(file, folder, path.substr(start, end - start));
        if (!found) return std::nullopt;
        folder = *found;
        start = end + 1;
    }
    return folder;
}

ObjectKey folder_at(store::StoreFile& file, const ObjectKey& root,
                    const std::vector<std::string>& path) {
    ObjectKey folder = root;
    for (const std::string& name : path) {
        const std::optional<ObjectKey> found = child_folder(file, folder, name);
        // A new folder becomes the parent for the next name, so the rest of the path is looked up,
        // and made, below it.
        folder = found ? *found
                       : ObjectKey{store::Kind::Folder,
                                   file.create_folder(folder.id, ce::to_utf16(name)), folder.store};
    }
    return folder;
}

std::optional<ObjectKey> special_folder(store::StoreFile& file, ULONG tag) {
    const int64_t store_id = file.default_store();
    if (!store_id) return std::nullopt;
    Prop entry;
    if (file.get_prop({store::Kind::Store, store_id, store_id}, tag, entry, store::kEntryIdSize) !=
        Lookup::Found)
        return std::nullopt;
    const std::optional<store::EntryId> id = store::decode_entry_id(entry.bytes);
    std::optional<ObjectKey> folder = id ? file.locate(*id) : std::nullopt;
    // The entry ID may lead to an object of another kind, which must not pass as a folder.
    if (!folder || folder->kind != store::Kind::Folder) return std::nullopt;
    return folder;
}

std::shared_ptr<const Content> value_content(std::shared_ptr<store::StoreFile> file,
                                             const ObjectKey& key, ULONG tag) {
    const std::optional<store::ValueRef> value = file->find_value(key, tag);
    if (!value) return nullptr;
    return std::make_shared<ValueContent>(std::move(file), *value);
}

}  // namespace mailstore
