// Byte-range locks that belong to one open of a file (OFD locks): they end
// with that open's last descriptor, in whatever way its process ends.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>

namespace ce {

// Takes (F_RDLCK, F_WRLCK) or drops (F_UNLCK) a lock on one byte; with
// `wait`, waits until it can be taken. False with errno set on failure.
inline bool lock_byte(int fd, short type, off_t at, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    int rc;
    do rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (rc < 0 && errno == EINTR);
    return rc == 0;
}

// Whether another open of the file holds any lock on the byte. False with
// errno set when that cannot be told.
inline bool held_elsewhere(int fd, off_t at, bool& held) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &lock) < 0) return false;
    held = lock.l_type != F_UNLCK;
    return true;
}

}  // namespace ce
