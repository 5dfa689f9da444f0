#include "ce/internal/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ce/errors.h"
#include "ce/files.h"
#include "ce/internal/errno_map.h"
#include "ce/internal/paths.h"
#include "ce/internal/port.h"

namespace ce {
namespace {

// How often an open that may create retries when the file comes and goes
// between its two attempts.
constexpr int kCreateAttempts = 8;

// ENOENT means a missing file when the folder is there, else a missing path.
DWORD missing(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                 : ERROR_PATH_NOT_FOUND;
}

// A symbolic link at the last name is refused as a name taken by something
// that is no file; a loop further up is a path that leads nowhere.
DWORD open_error(const std::string& path, int error) {
    struct stat st {};
    if (error == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return ERROR_ACCESS_DENIED;
    return error == ENOENT ? missing(path) : error_from_errno(error);
}

// Opens `path` as `disposition` says, telling whether this open made the file.
// The device's file system has no links: a disposition that may create or
// cut a file never goes through one at the last name, so that writing there
// cannot reach a file elsewhere. OPEN_EXISTING follows links (a port's
// stable name under /dev/serial is one).
DWORD open_as(const std::string& path, int flags, DWORD disposition, UniqueFd& fd, bool& created) {
    created = false;
    switch (disposition) {
        case CREATE_NEW:
            fd.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
            created = static_cast<bool>(fd);
            return fd ? ERROR_SUCCESS : open_error(path, errno);
        case OPEN_EXISTING:
            fd.reset(::open(path.c_str(), flags));
            return fd ? ERROR_SUCCESS : open_error(path, errno);
        case TRUNCATE_EXISTING:
            fd.reset(::open(path.c_str(), flags | O_NOFOLLOW));
            return fd ? ERROR_SUCCESS : open_error(path, errno);
        default:  // CREATE_ALWAYS, OPEN_ALWAYS
            for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
                fd.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
                if (fd) {
                    created = true;
                    return ERROR_SUCCESS;
                }
                if (errno != EEXIST) return open_error(path, errno);
                fd.reset(::open(path.c_str(), flags | O_NOFOLLOW));
                if (fd) return ERROR_SUCCESS;
                if (errno != ENOENT) return open_error(path, errno);
            }
            return ERROR_FILE_NOT_FOUND;
    }
}

// Removes the file an open made unless the open went through.
class CreatedFile {
  public:
    CreatedFile(const std::string& path, bool created) : path_(path), created_(created) {}
    ~CreatedFile() {
        if (created_) unlink(path_.c_str());
    }
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;
    void keep() { created_ = false; }

  private:
    const std::string& path_;
    bool created_;
};

}  // namespace

DWORD open_path(const OpenRequest& request, Opened& opened) {
    const bool reading = (request.access & GENERIC_READ) != 0;
    const bool writing = (request.access & GENERIC_WRITE) != 0;
    if (request.disposition < CREATE_NEW || request.disposition > TRUNCATE_EXISTING)
        return ERROR_INVALID_PARAMETER;
    if (request.disposition == TRUNCATE_EXISTING && !writing) return ERROR_INVALID_PARAMETER;

    std::string path;
    const bool port_name = com_port_path(request.path, path);
    if (!port_name) {
        if (DWORD error = to_linux_path(request.path, path)) return error;
    }

    // O_NONBLOCK: opening a FIFO or a device never waits for a peer or a
    // carrier; what was opened is looked at before anything else happens.
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                      (reading && writing ? O_RDWR
                       : writing          ? O_WRONLY
                                          : O_RDONLY);
    UniqueFd fd;
    bool created = false;
    if (DWORD error = open_as(path, flags, request.disposition, fd, created)) return error;
    CreatedFile made{path, created};

    struct stat st {};
    if (fstat(fd.get(), &st) < 0) return error_from_errno(errno);
    const bool regular = S_ISREG(st.st_mode);
    const bool terminal = S_ISCHR(st.st_mode) && isatty(fd.get());
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (port_name && !terminal) return ERROR_FILE_NOT_FOUND;
    if (!regular && !terminal) return ERROR_NOT_SUPPORTED;

    // Permission bits bind root as well: no write bit, no writing.
    const bool truncates =
        regular && !created &&
        (request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING);
    if (!created && (writing || truncates) && (st.st_mode & 0222) == 0) return ERROR_ACCESS_DENIED;
    if (truncates && !writing) return ERROR_ACCESS_DENIED;

    ShareLock share;
    if (DWORD error =
            ShareLock::acquire(st.st_dev, st.st_ino, request.access, request.share, share))
        return error;
    // Only a handle that may open the file may change it.
    if (truncates && ftruncate(fd.get(), 0) < 0) return error_from_errno(errno);

    if (regular) {
        opened.object =
            make_file_object(std::move(fd), std::move(share), request.access, request.share);
    } else {
        opened.object = Port::open(std::move(fd), std::move(share), request.access);
        if (!opened.object) return GetLastError();
    }
    opened.existed = !created;
    made.keep();
    return ERROR_SUCCESS;
}

}  // namespace ce
