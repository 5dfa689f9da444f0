// `mailstore ls`: the folder tree of every store, or the messages of one
// folder of the default store.
#pragma once

#include <cstdio>
#include <string>

#include "store/store_file.h"

namespace mailstore {

void list_folders(ce::mapi::store::StoreFile& file, std::FILE* out);
// `path` names a folder of the default store ("Inbox", "A/A1"). Returns
// false when there is no such folder.
bool list_messages(ce::mapi::store::StoreFile& file, const std::string& path, std::FILE* out);

}  // namespace mailstore
