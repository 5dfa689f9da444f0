/*
 * Copies the start of one open file into another through a single buffer of at most 1 MiB, however
 * large the size.
 */
#include <algorithm>

#include "store/failure.h"
#include "store/host_files.h"

namespace ce::mapi::store::host {

void copy_bytes(const File& from, File& to, uint64_t size, const std::string& path) {
    std::string block(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)), '\0');
    for (uint64_t offset = 0; offset < size;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size - offset));
        // A failed read returns an empty optional, which also compares unequal to `want`, so it
        // throws just as a short read does.
        if (from.read_at(offset, block.data(), want) != want)
            fail(MAPI_E_DISK_ERROR, "cannot read the bytes for " + path);
        to.write_at(offset, block.data(), want, "cannot write a value's file");
        offset += want;
    }
}

}  // namespace ce::mapi::store::host
