/*
 * Chooses where the store file lives, with the environment's own choice ahead of the user's data
 * folder, and makes the folders above a path.
 */
#include "store/location.h"

#include <filesystem>

#include "store/failure.h"
#include "store/host_files.h"
#include "store/host_places.h"

namespace ce::mapi::store {

std::string store_path() {
    if (std::string path = host::environment_variable("CE_STORE"); !path.empty()) return path;
    return host::user_data_folder() + "/cemapi/store.db";
}

void make_parent_folders(const std::string& path) {
    const std::filesystem::path parent = host::fs_path(path).parent_path();
    // A bare file name such as store.db has no parent, so nothing needs creating.
    if (parent.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        fail(MAPI_E_NO_ACCESS, "cannot create " + host::utf8_of(parent) + ": " + error.message());
}

}  // namespace ce::mapi::store
