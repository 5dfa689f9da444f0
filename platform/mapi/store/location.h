// Where the device's store file lives.
#pragma once

#include <string>

namespace ce::mapi::store {

// CE_STORE when set and not empty; otherwise store.db in the folder
// "cemapi" of the user's data folder (host::user_data_folder).
std::string store_path();

// Creates the folders above `path` that are missing.
void make_parent_folders(const std::string& path);

}  // namespace ce::mapi::store
