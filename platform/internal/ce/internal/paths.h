// Paths as the device writes them, mapped onto Linux paths.
//
// "\" separates components ("/" is taken too) and the device's root "\" is
// the Linux root: "\tmp\a.txt" names /tmp/a.txt. A path without a leading
// separator is relative to the working directory.
#pragma once

#include <string>
#include <string_view>

#include "ce/types.h"

namespace ce {

// The longest device path the layer takes, in UTF-16 characters; longer
// paths fail with ERROR_FILENAME_EXCED_RANGE.
constexpr size_t kMaxDevicePath = 32767;

// Maps a device path onto a Linux path. Returns ERROR_SUCCESS, or the error
// for a path that cannot name a file (empty, too long, an unpaired
// surrogate, a zero character).
DWORD to_linux_path(std::u16string_view device_path, std::string& linux_path);

// The device form of a Linux path ("/" becomes "\").
std::u16string to_device_path(std::string_view linux_path);

// The Linux path of a port name "COM1:" to "COM9:" (any case): the value of
// CE_COMn when it is set and not empty, else /dev/ttyS<n-1>. False for a
// text that is not a port name.
bool com_port_path(std::u16string_view name, std::string& linux_path);

}  // namespace ce
