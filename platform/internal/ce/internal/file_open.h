// Opening what a device path names, for CreateFileW.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ce/internal/io_object.h"
#include "ce/internal/share_lock.h"
#include "ce/internal/unique_fd.h"
#include "ce/types.h"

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

// A regular file's object over `fd`, opened with `access` and `share_mode`
// as CreateFileW takes them.
std::shared_ptr<IoObject> make_file_object(UniqueFd fd, ShareLock share, DWORD access,
                                           DWORD share_mode);

}  // namespace ce
