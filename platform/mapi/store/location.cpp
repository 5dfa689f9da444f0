#include "store/location.h"

#include <cstdlib>
#include <filesystem>

#include "store/failure.h"

namespace ce::mapi::store {

std::string store_path() {
    if (const char* path = std::getenv("CE_STORE"); path && *path) return path;
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        data = std::string(home) + "/.local/share";
    } else {
        fail(MAPI_E_NOT_FOUND,
             "neither CE_STORE, XDG_DATA_HOME nor HOME is set: no place for the store file");
    }
    return data + "/cemapi/store.db";
}

void make_parent_folders(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) fail(MAPI_E_NO_ACCESS, "cannot create " + parent.string() + ": " + error.message());
}

}  // namespace ce::mapi::store
