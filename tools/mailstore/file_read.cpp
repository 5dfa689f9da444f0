/*
 * Repeats `pread` until `count` bytes have arrived, going on after short reads and retrying
 * interrupted ones.
 */
#include "file_read.h"

#include <unistd.h>

#include <cerrno>

namespace mailstore {

std::optional<std::string> read_at(int fd, uint64_t offset, size_t count) {
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    // Asking for 100 bytes with 30 left gives 30; an offset at or past the end gives an empty
    // string, not `nullopt`.
    bytes.resize(got);
    return bytes;
}

}  // namespace mailstore
