// Share modes between every handle of every process.
#pragma once

#include <sys/types.h>

#include "ce/internal/unique_fd.h"
#include "ce/types.h"

namespace ce {

// The share record of one handle: while it lives, handles that conflict with
// it cannot open the same file (see share_lock.cpp for the scheme).
class ShareLock {
  public:
    ShareLock() = default;

    // Checks a new handle (access and share mode, as CreateFileW takes them)
    // on the file identified by `device` and `inode` against every handle
    // open on it in any process and, when none conflicts, records it. Returns
    // ERROR_SUCCESS, ERROR_SHARING_VIOLATION, or the error that kept the
    // check from being made.
    static DWORD acquire(dev_t device, ino_t inode, DWORD access, DWORD share, ShareLock& out);

    // Ends the record: the file is open to every mode again as far as this
    // handle goes.
    void release() { fd_.reset(); }

  private:
    UniqueFd fd_;  // this handle's own open of the lock file; its locks are the record
};

}  // namespace ce
