// Regular files.
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "ce/errors.h"
#include "ce/files.h"
#include "ce/internal/errno_map.h"
#include "ce/internal/file_open.h"

namespace ce {
namespace {

// How many bytes a handle that shares its file with no one gathers before it
// writes them out: a save that writes a file in small pieces then costs a
// system call per 256 KB, not one per piece (64 KB took 6% longer).
constexpr DWORD kGatherBytes = 256 * 1024;

// Invariants:
//  1. Only a handle opened for writing that shares neither reading nor
//     writing gathers (`gathers_`): while it is open no other handle of any
//     process may read or write the file (ShareLock), so the bytes it holds
//     back are seen by no one but itself.
//  2. The `gathered_` bytes of `buffer_` follow the descriptor's position, in
//     order. Every read, length and close writes them out first, so the
//     handle itself never sees the file without them; so does the end of
//     the process with the handle open (the handle table's invariant 4).
//  3. After `closing()` nothing is gathered: the file is open to others
//     again, and a write still in progress on the handle goes straight to
//     the file.
class FileObject final : public IoObject {
  public:
    FileObject(UniqueFd fd, ShareLock share, DWORD access, bool gathers)
        : IoObject(access), fd_(std::move(fd)), share_(std::move(share)), gathers_(gathers) {}

    DWORD file_type() const override { return FILE_TYPE_DISK; }

    bool read(void* buffer, DWORD size, DWORD& done) override {
        if (!(access() & GENERIC_READ)) return refuse(ERROR_ACCESS_DENIED);
        std::lock_guard guard(lock_);
        if (!write_gathered()) return false;
        auto* bytes = static_cast<char*>(buffer);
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

    // A write that fits beside what is gathered is taken at once; one that
    // does not writes what is gathered first. A failure to write gathered
    // bytes fails the call that writes them, which then moves none of its
    // own, as a write that meets a full disk does.
    bool write(const void* buffer, DWORD size, DWORD& done) override {
        if (!(access() & GENERIC_WRITE)) return refuse(ERROR_ACCESS_DENIED);
        std::lock_guard guard(lock_);
        if (gathers_ && size < kGatherBytes) {
            if (gathered_ + size > kGatherBytes && !write_gathered()) return false;
            if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kGatherBytes);
            std::memcpy(buffer_.get() + gathered_, buffer, size);
            gathered_ += size;
            done = size;
            return true;
        }
        if (!write_gathered()) return false;
        return write_all(static_cast<const char*>(buffer), size, done);
    }

    bool length(uint64_t& bytes) override {
        std::lock_guard guard(lock_);
        if (!write_gathered()) return false;
        struct stat st {};
        if (fstat(fd_.get(), &st) < 0) return fail(errno);
        bytes = static_cast<uint64_t>(st.st_size);
        return true;
    }

    // The file is open to others again as soon as its handle is gone, even
    // while a call on it is still finishing; what was gathered is in it
    // before then.
    DWORD closing() override {
        std::lock_guard guard(lock_);
        const DWORD error = write_gathered() ? ERROR_SUCCESS : GetLastError();
        gathers_ = false;
        share_.release();
        return error;
    }

    void process_ending() noexcept override {
        std::lock_guard guard(lock_);
        write_gathered();
    }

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

    bool write_all(const char* bytes, DWORD size, DWORD& done) {
        while (done < size) {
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

    // On failure the file is short of the bytes that did not go out, as
    // after an unbuffered write that failed part way; they are not tried
    // again.
    bool write_gathered() {
        assert(gathers_ || gathered_ == 0);  // invariants 1 and 3
        if (gathered_ == 0) return true;
        DWORD done = 0;
        return write_all(buffer_.get(), std::exchange(gathered_, 0), done);
    }

    std::mutex lock_;
    UniqueFd fd_;
    ShareLock share_;
    bool gathers_;
    std::unique_ptr<char[]> buffer_;
    DWORD gathered_ = 0;
};

}  // namespace

std::shared_ptr<IoObject> make_file_object(UniqueFd fd, ShareLock share, DWORD access,
                                           DWORD share_mode) {
    const bool gathers =
        (access & GENERIC_WRITE) && (share_mode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0;
    return std::make_shared<FileObject>(std::move(fd), std::move(share), access, gathers);
}

}  // namespace ce
