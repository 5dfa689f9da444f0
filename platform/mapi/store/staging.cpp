/*
 * Passes reads and writes to the unnamed file, while size_ tracks the furthest end written and
 * bounds the reads.
 */
#include "store/staging.h"

#include "store/failure.h"

namespace ce::mapi::store {

StagingFile::StagingFile(const std::string& store_path) {
    const std::filesystem::path parent = host::fs_path(store_path).parent_path();
    // A bare name such as "a.db" has an empty parent: the current folder.
    file_ = host::unnamed_file(parent.empty() ? std::string(".") : host::utf8_of(parent));
}

void StagingFile::write_at(uint64_t offset, const void* bytes, size_t count) {
    file_.write_at(offset, bytes, count, "cannot stage stream bytes");
    if (offset + count > size_) size_ = offset + count;
}

size_t StagingFile::read_at(uint64_t offset, void* bytes, size_t count) const {
    if (offset >= size_) return 0;
    // The subtraction cannot wrap, since offset is below size_ here: of 10 bytes, 5 asked for at 8
    // become 2.
    if (count > size_ - offset) count = static_cast<size_t>(size_ - offset);
    const std::optional<size_t> got = file_.read_at(offset, bytes, count);
    if (got != count) fail(MAPI_E_DISK_ERROR, "cannot read staged stream bytes");
    return count;
}

}  // namespace ce::mapi::store
