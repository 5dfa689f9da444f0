// The store's files on POSIX systems: descriptors, OFD locks for the marks of
// running builds, and O_TMPFILE for unnamed files, which a value kept in a
// file of its own becomes without a copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ce/internal/ofd_lock.h"
#include "store/failure.h"
#include "store/host_files.h"

namespace ce::mapi::store::host {
namespace {

// The byte a running build keeps locked; SQLite's own locks lie far beyond.
constexpr off_t kBuildLockByte = 0;

int fd_of(const File& file) {
    return static_cast<int>(file.native());
}

// The permission bits of the file at `path`, or owner read and write.
mode_t permissions_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0666 : 0600;
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the names in the folder `path` durable.
void sync_folder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced) fail(MAPI_E_DISK_ERROR, "cannot write the folder " + path);
}

// The error of a write or flush that failed, by errno.
HRESULT write_error() {
    return errno == ENOSPC ? MAPI_E_NOT_ENOUGH_DISK : MAPI_E_DISK_ERROR;
}

// A durable copy of `size` bytes of `from` at `path`.
void copy_to(const File& from, uint64_t size, const std::string& path, mode_t mode) {
    File to(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!to.is_open())
        fail(MAPI_E_NO_ACCESS, "cannot create " + path + ": " + std::strerror(errno));
    copy_bytes(from, to, size, path);
    if (::fdatasync(fd_of(to)) != 0) fail(write_error(), "cannot write " + path);
}

}  // namespace

// stat follows symbolic links, so a link to a store gives the id of the store file itself, and two
// hard links to one file give equal ids.
FileId regular_file_id(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        fail(errno == ENOENT ? MAPI_E_NOT_FOUND : MAPI_E_NO_ACCESS,
             "cannot open " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) fail(MAPI_E_CORRUPT_STORE, path + " is not a message store file");
    return FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Not the opposite of exists: lstat does not follow links, so a dangling link is not missing, and
// an error other than ENOENT, such as a folder that may not be searched, leaves both functions
// false. remove_stale_builds deletes a journal on this answer, so doubt must count as present.
bool missing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// A file or folder without any write permission bit is read-only for root
// too, as files are everywhere in the layer.
bool may_write(const std::string& path) {
    for (const std::string& name : {path, parent_of(path)}) {
        struct stat info {};
        if (::stat(name.c_str(), &info) != 0 || !(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ||
            ::access(name.c_str(), W_OK) != 0)
            return false;
    }
    return true;
}

void remove(const std::string& path) noexcept {
    ::unlink(path.c_str());
}

void link_new_name(const std::string& from, const std::string& to) {
    // link itself refuses an existing name, so there is no gap between a check and the creation in
    // which another process could take `to`. `from` keeps its name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) fail(MAPI_E_COLLISION, to + " already exists");
        fail(MAPI_E_NO_ACCESS, "cannot create " + to + ": " + std::strerror(errno));
    }
}

void File::close() noexcept {
    if (is_open()) ::close(fd_of(*this));
    // Marks the holder closed, so that the destructor does not close a descriptor number that may
    // by then belong to another file.
    native_ = kClosed;
}

std::optional<size_t> File::read_at(uint64_t offset, void* bytes, size_t count) const {
    size_t done = 0;
    // pread may return less than asked before the end of the file, so only 0 ends the loop early:
    // 100 bytes asked of a 60-byte file give 60, then 0, and the result is 60. An error after a
    // partial read discards the count.
    while (done < count) {
        ssize_t n = ::pread(fd_of(*this), static_cast<char*>(bytes) + done, count - done,
                            static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void File::write_at(uint64_t offset, const void* bytes, size_t count, const char* what) {
    const char* p = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t n =
            ::pwrite(fd_of(*this), p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(write_error(), what);
        done += static_cast<size_t>(n);
    }
}

std::optional<uint64_t> File::size() const {
    struct stat info {};
    if (::fstat(fd_of(*this), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

File open_to_read(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(MAPI_E_NO_ACCESS, "cannot read " + path + ": " + std::strerror(errno));
    return File(fd);
}

File unnamed_file(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without unnamed files: a named one, unlinked at once.
        std::string pattern = folder;
        pattern.append("/.stream-XXXXXX");
        // mkostemp puts the chosen name into `pattern` in place, which is what the unlink needs.
        // The open descriptor keeps the file usable without a name.
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(pattern.c_str());
    }
    if (fd < 0)
        fail(MAPI_E_NO_ACCESS,
             "cannot make a staging file in " + folder + ": " + std::strerror(errno));
    return File(fd);
}

void start_writeback(const File& file, uint64_t offset, uint64_t count) noexcept {
    ::sync_file_range(fd_of(file), static_cast<off_t>(offset), static_cast<off_t>(count),
                      SYNC_FILE_RANGE_WRITE);
}

// An unnamed file of O_TMPFILE takes a name through its /proc link; one made
// otherwise (unlinked at once) cannot, and is copied.
void keep_as(const File& file, uint64_t size, const std::string& path, const std::string& like) {
    const int fd = fd_of(file);
    const mode_t mode = permissions_of(like);
    const bool whole = file.size() == size;
    if (whole && ::fchmod(fd, mode) == 0 && ::fdatasync(fd) == 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return sync_folder(parent_of(path));
            if (errno != EEXIST) break;
            ::unlink(path.c_str());
        }
    }
    copy_to(file, size, path, mode);
    sync_folder(parent_of(path));
}

void make_folder(const std::string& path, const std::string& like) {
    const mode_t mode = permissions_of(like);
    if (::mkdir(path.c_str(), mode | ((mode & 0444) >> 2)) == 0)
        return sync_folder(parent_of(path));
    struct stat info {};
    if (errno != EEXIST || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        fail(MAPI_E_NO_ACCESS, "cannot make the folder " + path + ": " + std::strerror(errno));
}

// A file system without OFD locks leaves the build unmarked; there no
// create can lock a build either, so none is taken for stale.
File create_build_file(const std::string& store_path, std::string& name) {
    // remove_stale_builds finds builds by the ".new-" after the store's name, so the two must
    // change together. mkstemp replaces the X's in `name` itself.
    name = store_path + ".new-XXXXXX";
    File file(::mkstemp(name.data()));
    if (!file.is_open())
        fail(MAPI_E_NO_ACCESS, "cannot create " + store_path + ": " + std::strerror(errno));
    if (!lock_byte(fd_of(file), F_WRLCK, kBuildLockByte, false)) return file;
    // Between mkstemp and the lock, another create may have claimed and removed the file. The
    // descriptor would then hold a file that `name` no longer reaches, so the two are compared by
    // device and inode. This must follow the lock, which keeps later claims out.
    struct stat held {
    }, named{};
    if (::fstat(fd_of(file), &held) == 0 && ::stat(name.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        return file;
    fail(MAPI_E_NO_ACCESS, "cannot create " + name + ": another create removed it");
}

File claim_abandoned_build(const std::string& path) {
    // A write lock needs a descriptor open for writing. O_NOFOLLOW refuses a symbolic link under a
    // build's name, and O_NONBLOCK keeps the open from waiting on a special file, which the
    // S_ISREG test then turns away.
    File file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.is_open()) return file;
    struct stat st {};
    // The returned file still holds the lock, so the caller can remove the names while no other
    // process can claim the build.
    if (::fstat(fd_of(file), &st) == 0 && S_ISREG(st.st_mode) &&
        lock_byte(fd_of(file), F_WRLCK, kBuildLockByte, false))
        return file;
    return File();
}

}  // namespace ce::mapi::store::host
