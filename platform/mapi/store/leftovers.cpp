#include "store/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "ce/internal/ofd_lock.h"
#include "store/failure.h"

namespace ce::mapi::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJournal = "-journal";
// The byte a running build keeps locked; SQLite's own locks lie far beyond.
constexpr off_t kBuildLockByte = 0;

// The journal goes first: a removal cut short leaves a build file, which the
// next create finds again.
void remove_if_stale(const std::string& build) {
    const int fd = ::open(build.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        lock_byte(fd, F_WRLCK, kBuildLockByte, false)) {
        ::unlink((build + kJournal).c_str());
        ::unlink(build.c_str());
    }
    ::close(fd);
}

bool missing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

void remove_stale_builds(const std::string& store_path) {
    const fs::path store(store_path);
    const std::string prefix = store.filename().string() + ".new-";
    std::error_code error;
    fs::directory_iterator it(store.has_parent_path() ? store.parent_path() : fs::path("."), error);
    if (error) return;
    std::vector<std::string> builds, journals;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        (name.ends_with(kJournal) ? journals : builds).push_back(entry.path().string());
    }
    for (const std::string& build : builds) remove_if_stale(build);
    // A journal whose build file is gone has nothing left to roll back.
    for (const std::string& journal : journals)
        if (missing(journal.substr(0, journal.size() - std::string(kJournal).size())))
            ::unlink(journal.c_str());
}

// A file system without OFD locks leaves the build unmarked; there no
// create can lock a build either, so none is taken for stale.
BuildLock::BuildLock(int fd, const std::string& path) : fd_(fd) {
    if (!lock_byte(fd_, F_WRLCK, kBuildLockByte, false)) return;
    struct stat held {
    }, named{};
    if (::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        return;
    ::close(fd_);
    fail(MAPI_E_NO_ACCESS, "cannot create " + path + ": another create removed it");
}

BuildLock::~BuildLock() {
    ::close(fd_);
}

}  // namespace ce::mapi::store
