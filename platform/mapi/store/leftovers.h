// What builds of a store file leave beside it when their process is killed:
// "STORE.new-XXXXXX" and its journal. A build keeps an OFD lock on its file
// for as long as its process runs, so a build file that can be locked
// belongs to a process that is gone.
#pragma once

#include <string>

namespace ce::mapi::store {

// Removes the build files of `store_path`, and their journals, whose process
// is gone; builds still running, and files that cannot be told, stay.
void remove_stale_builds(const std::string& store_path);

// Marks the build file `path`, open as `fd`, as in use until the object
// goes; then `fd` is closed. Throws Failure(MAPI_E_NO_ACCESS) when another
// create removed the file before it was marked.
class BuildLock {
  public:
    BuildLock(int fd, const std::string& path);
    ~BuildLock();
    BuildLock(const BuildLock&) = delete;
    BuildLock& operator=(const BuildLock&) = delete;

  private:
    int fd_;
};

}  // namespace ce::mapi::store
