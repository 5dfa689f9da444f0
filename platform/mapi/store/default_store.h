// What a new store file holds: the default message store "ActiveSync".
#pragma once

#include "store/store_file.h"

namespace ce::mapi::store {

// Adds the store "ActiveSync" (the default) with its top folder and the
// folders Inbox, Outbox, Drafts, Sent Items and Deleted Items, each named by
// its store property.
void fill_default_store(StoreFile& file);

}  // namespace ce::mapi::store
