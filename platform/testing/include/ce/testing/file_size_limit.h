// A limit on the size of the files this process writes, for one test: past
// it the kernel refuses to write (EFBIG), as a full disk would, instead of
// ending the process (SIGXFSZ is ignored meanwhile). Both are restored after.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace ce::testing {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : previous_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    void (*previous_handler_)(int);
    rlimit previous_{};
};

}  // namespace ce::testing
