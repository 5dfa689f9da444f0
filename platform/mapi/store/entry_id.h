// Entry identifiers, 32 bytes:
//
//   0..3    flags, zero (a long-term identifier)
//   4..19   the message store's uid, 16 random bytes made with the store
//   20      format version, 1
//   21      object kind (Kind: 1 store, 3 folder, 5 message)
//   22..23  zero
//   24..31  the object's row id, little-endian
//
// The uid makes identifiers unique across store files. The row id never
// changes while the object lives (a move keeps it) and is never given to
// another object (the tables are AUTOINCREMENT), so the identifier of a
// deleted object stays dead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/prop.h"

namespace ce::mapi::store {

constexpr size_t kUidSize = 16;
constexpr size_t kEntryIdSize = 32;

struct EntryId {
    std::string uid;  // kUidSize bytes
    Kind kind;
    int64_t id;
};

std::string encode_entry_id(const EntryId& entry);
// Empty when the bytes are not an identifier this store makes.
std::optional<EntryId> decode_entry_id(std::string_view bytes);

// A new random uid.
std::string new_uid();

}  // namespace ce::mapi::store
