#include "store_lock.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace quillon_test {

namespace {

// In the child: takes the exclusive lock, reports 'L' (or 'F'), then holds
// the lock until the parent closes its end of `release`, or for at most two
// minutes should the parent be gone.
[[noreturn]] void hold_lock(const std::string& path, int ready, int release) {
    sqlite3* db = nullptr;
    bool locked = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db,
                               "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
                               "SELECT count(*) FROM sqlite_master;",
                               nullptr, nullptr, nullptr) == SQLITE_OK;
    const char answer = locked ? 'L' : 'F';
    if (write(ready, &answer, 1) != 1) _exit(1);
    alarm(120);
    char byte;
    while (read(release, &byte, 1) > 0) {
    }
    _exit(0);
}

}  // namespace

StoreLock::StoreLock(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
    if (pipe(release) != 0) throw std::runtime_error("pipe failed");
    child_ = fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
        close(ready[0]);
        close(release[1]);
        hold_lock(path, ready[1], release[0]);
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char answer = 0;
    const bool got = read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    if (!got || answer != 'L') {
        close(release_fd_);
        waitpid(child_, nullptr, 0);
        throw std::runtime_error("the other process could not lock " + path);
    }
}

StoreLock::~StoreLock() {
    close(release_fd_);
    waitpid(child_, nullptr, 0);
}

}  // namespace quillon_test
