/*
 * Reads environment variables as UTF-8 text and takes the user's data folder from LOCALAPPDATA,
 * failing when that is unset or empty.
 */
#include "store/host_places.h"
#include "store/failure.h"
#include "store/win32/utf8.h"

namespace ce::mapi::store::host {

std::string environment_variable(const char* name) {
    const std::wstring wide_name = wide(name);
    std::wstring value(GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0), L'\0');
    if (value.empty()) return {};
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // The measuring call counts the terminator, this one does not: 5, then 4, for a value of 4
    // characters. A length that does not fit means the value grew in between; it then reads as
    // unset.
    value.resize(length < value.size() ? length : 0);
    return utf8(value);
}

std::string user_data_folder() {
    std::string folder = environment_variable("LOCALAPPDATA");
    if (folder.empty())
        fail(MAPI_E_NOT_FOUND,
             "neither CE_STORE nor LOCALAPPDATA is set: no place for the store file");
    return folder;
}

}  // namespace ce::mapi::store::host
