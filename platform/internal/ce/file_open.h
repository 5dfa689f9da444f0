// Opening what a device path names, for CreateFileW.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ce/io_object.h"
#include "ce/share_lock.h"
#include "ce/types.h"
#include "ce/unique_fd.h"

namespace ce {

struct OpenRequest {
    std::u16string_view path;
    DWORD access;
    DWORD share;
    DWORD disposition;
};

struct Opened {
    std::shared_ptr<IoObject> object;
    bool existed = false;  // the file was there before the open
};

// Opens a regular file or a port; ERROR_SUCCESS or the reason it failed. A
// file that the open created is removed again when the open fails.
DWORD open_path(const OpenRequest& request, Opened& opened);

// A regular file's object over `fd`.
std::shared_ptr<IoObject> make_file_object(UniqueFd fd, ShareLock share, DWORD access);

// The Linux path of a port name "COM1:" to "COM9:" (any case): the value of
// CE_COMn when it is set and not empty, else /dev/ttyS<n-1>. False for a
// text that is not a port name.
bool com_port_path(std::u16string_view name, std::string& linux_path);

}  // namespace ce
