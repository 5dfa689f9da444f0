// Where the host system keeps a user's data, and its environment as the
// store reads it: posix/host_places.cpp and win32/host_places.cpp.
#pragma once

#include <string>

namespace ce::mapi::store::host {

// The environment variable `name`, in UTF-8; empty when it is unset.
std::string environment_variable(const char* name);

// The folder of the user's application data: $XDG_DATA_HOME, else
// ~/.local/share; %LOCALAPPDATA% on Windows. Failure(MAPI_E_NOT_FOUND) when
// the environment names none.
std::string user_data_folder();

}  // namespace ce::mapi::store::host
