/*
 * Packs a store uid, an object kind and a row id into a fixed block of bytes and reads such a
 * block back, refusing a wrong size, version, kind or row id.
 */
#include "store/entry_id.h"

#include "store/host_random.h"

namespace ce::mapi::store {
namespace {
constexpr unsigned char kVersion = 1;
}

std::string encode_entry_id(const EntryId& entry) {
    std::string bytes(kEntryIdSize, '\0');
    // The uid must be exactly kUidSize bytes: with another length, replace would resize the string
    // and shift the fields after it.
    bytes.replace(4, kUidSize, entry.uid);
    bytes[20] = static_cast<char>(kVersion);
    bytes[21] = static_cast<char>(entry.kind);
    auto id = static_cast<uint64_t>(entry.id);
    // Lowest byte first: id 258 is 0x0102, so byte 24 becomes 2 and byte 25 becomes 1.
    for (int i = 0; i < 8; ++i) bytes[24 + i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    return bytes;
}

std::optional<EntryId> decode_entry_id(std::string_view bytes) {
    if (bytes.size() != kEntryIdSize) return std::nullopt;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (byte(0) || byte(1) || byte(2) || byte(3) || byte(20) != kVersion || byte(22) || byte(23))
        return std::nullopt;
    auto kind = static_cast<Kind>(byte(21));
    if (kind != Kind::Store && kind != Kind::Folder && kind != Kind::Message) return std::nullopt;
    uint64_t id = 0;
    for (int i = 0; i < 8; ++i) id |= uint64_t{byte(24 + i)} << (8 * i);
    // Checked while still unsigned, since a larger number would not fit the signed row id it is
    // cast to.
    if (id == 0 || id > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return EntryId{std::string(bytes.substr(4, kUidSize)), kind, static_cast<int64_t>(id)};
}

std::string new_uid() {
    std::string uid(kUidSize, '\0');
    host::random_bytes(uid.data(), uid.size());
    return uid;
}

}  // namespace ce::mapi::store
