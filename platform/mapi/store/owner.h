// The owner of a message store: the person whose device it is, kept as two
// properties of the store object, and what a message created in that store
// takes from it.
#pragma once

#include <optional>
#include <string>

#include "store/store_file.h"

namespace ce::mapi::store {

struct Owner {
    std::u16string name;
    std::u16string address;
};

// None when the store names no owner address.
std::optional<Owner> store_owner(StoreFile& file, int64_t store);
void set_store_owner(StoreFile& file, int64_t store, const Owner& owner);

// Gives a message just created the store's owner as its sender and the
// present time as its submit and delivery times; the caller's own values,
// set later, replace these.
void stamp_new_message(StoreFile& file, const ObjectKey& message);

}  // namespace ce::mapi::store
