// Another process holding a store file locked, so that nobody else can
// read it, until the lock is dropped.
#pragma once

#include <sys/types.h>

#include <string>

namespace quillon_test {

class StoreLock {
  public:
    // Returns once the other process holds the lock.
    explicit StoreLock(const std::string& path);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

  private:
    pid_t child_ = -1;
    int release_fd_ = -1;
};

}  // namespace quillon_test
