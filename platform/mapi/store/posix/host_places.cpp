/*
 * Reads the environment for the store and derives the user's data folder from it.
 */
#include <cstdlib>

#include "store/failure.h"
#include "store/host_places.h"

namespace ce::mapi::store::host {

std::string environment_variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string user_data_folder() {
    // A relative or empty XDG_DATA_HOME is passed over for HOME, so the store's place does not
    // depend on the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share";
    fail(MAPI_E_NOT_FOUND,
         "neither CE_STORE, XDG_DATA_HOME nor HOME is set: no place for the store file");
}

}  // namespace ce::mapi::store::host
