// Regular files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ce/errors.h"
#include "ce/files.h"
#include "ce/internal/errno_map.h"
#include "ce/internal/file_open.h"

namespace ce {
namespace {

// An open regular file: the descriptor, the share lock held for it and the access it was opened
// with. Reads and writes go through the descriptor's own offset, so they move one shared position.
class FileObject final : public IoObject {
  public:
    FileObject(UniqueFd fd, ShareLock share, DWORD access)
        : IoObject(access), fd_(std::move(fd)), share_(std::move(share)) {}

    DWORD file_type() const override { return FILE_TYPE_DISK; }

    bool read(void* buffer, DWORD size, DWORD& done) override {
        // Checked against the access the handle was opened with, before the descriptor is touched.
        if (!(access() & GENERIC_READ)) return refuse(ERROR_ACCESS_DENIED);
        auto* bytes = static_cast<char*>(buffer);
        // done counts up from the value passed in and keeps the bytes already moved if a later
        // step fails. End of file is a success with a short count: asking for 100 bytes with 60
        // left reads 60, then 0, and returns true with done at 60.
        while (done < size) {
            ssize_t n = ::read(fd_.get(), bytes + done, size - done);
            if (n > 0)
                done += static_cast<DWORD>(n);
            else if (n == 0)
                break;
            else if (errno != EINTR)
                return fail(errno);
        }
        return true;
    }

    bool write(const void* buffer, DWORD size, DWORD& done) override {
        if (!(access() & GENERIC_WRITE)) return refuse(ERROR_ACCESS_DENIED);
        const auto* bytes = static_cast<const char*>(buffer);
        while (done < size) {
            // A short write is continued from where it stopped, and EINTR simply repeats the step.
            // A result of 0 would loop forever, so it is reported as a full disk.
            ssize_t n = ::write(fd_.get(), bytes + done, size - done);
            if (n > 0)
                done += static_cast<DWORD>(n);
            else if (n == 0)
                return refuse(ERROR_DISK_FULL);
            else if (errno != EINTR)
                return fail(errno);
        }
        return true;
    }

    bool length(uint64_t& bytes) override {
        struct stat st {};
        // Asked of the system at each call, so growth through other handles is seen.
        if (fstat(fd_.get(), &st) < 0) return fail(errno);
        bytes = static_cast<uint64_t>(st.st_size);
        return true;
    }

    // The file is open to others again as soon as its handle is gone, even
    // while a call on it is still finishing.
    void closing() override { share_.release(); }

  private:
    static bool refuse(DWORD error) {
        SetLastError(error);
        return false;
    }
    // Takes an errno value, where refuse takes a Win32 code.
    static bool fail(int error) {
        set_last_errno(error);
        return false;
    }

    UniqueFd fd_;
    ShareLock share_;
};

}  // namespace

std::shared_ptr<IoObject> make_file_object(UniqueFd fd, ShareLock share, DWORD access) {
    return std::make_shared<FileObject>(std::move(fd), std::move(share), access);
}

}  // namespace ce
