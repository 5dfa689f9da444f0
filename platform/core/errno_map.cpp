/*
 * Translates Linux errno values into Win32 error codes. error_from_errno is the general table;
 * directory_error_from_errno replaces two of its entries for failures on a directory and defers to
 * it for the rest, while set_last_errno stores the general result as the last error. Several errno
 * values share one code, so the original cannot be recovered from the result.
 */
#include "ce/internal/errno_map.h"

#include <errno.h>

#include "ce/errors.h"

namespace ce {

DWORD error_from_errno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOEXEC:
            return ERROR_BAD_EXE_FORMAT;
        case ENOMEM:
        // fork reports EAGAIN when a process limit is reached, so it counts as a lack of resources
        // here.
        case EAGAIN:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EFAULT:
            return ERROR_NOACCESS;
        case ETXTBSY:
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        case ENOTTY:
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case ETIMEDOUT:
            return ERROR_TIMEOUT;
        // Unlisted values still become a failure; 0 alone maps to ERROR_SUCCESS.
        default:
            return ERROR_GEN_FAILURE;
    }
}

DWORD directory_error_from_errno(int error) {
    switch (error) {
        // The missing name is itself a directory, so it is the path that is not found, not a file.
        case ENOENT:
            return ERROR_PATH_NOT_FOUND;
        case ENOTDIR:
            return ERROR_DIRECTORY;
        default:
            return error_from_errno(error);
    }
}

void set_last_errno(int error) {
    SetLastError(error_from_errno(error));
}

}  // namespace ce
