#include "store/staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "store/failure.h"

namespace ce::mapi::store {

StagingFile::StagingFile(const std::string& store_path) {
    std::filesystem::path parent = std::filesystem::path(store_path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // File systems without unnamed files: a named one, unlinked at once.
        std::string pattern = folder;
        pattern.append("/.stream-XXXXXX");
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) ::unlink(pattern.c_str());
    }
    if (fd_ < 0)
        fail(MAPI_E_NO_ACCESS,
             "cannot make a staging file in " + folder + ": " + std::strerror(errno));
}

StagingFile::~StagingFile() {
    ::close(fd_);
}

void StagingFile::write_at(uint64_t offset, const void* bytes, size_t count) {
    const char* p = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(fd_, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            fail(errno == ENOSPC ? MAPI_E_NOT_ENOUGH_DISK : MAPI_E_DISK_ERROR,
                 "cannot stage stream bytes");
        done += static_cast<size_t>(n);
    }
    if (offset + count > size_) size_ = offset + count;
}

size_t StagingFile::read_at(uint64_t offset, void* bytes, size_t count) const {
    if (offset >= size_) return 0;
    if (count > size_ - offset) count = static_cast<size_t>(size_ - offset);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_, static_cast<char*>(bytes) + done, count - done,
                            static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(MAPI_E_DISK_ERROR, "cannot read staged stream bytes");
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace ce::mapi::store
