#include "ce/internal/share_lock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "ce/errors.h"
#include "ce/files.h"
#include "ce/internal/errno_map.h"
#include "ce/internal/ofd_lock.h"

// The scheme.
//
// Every process on the device records its open handles in one lock file, the
// shared-memory object "/ce-share-locks" (made on first use, mode 0666),
// through open file description (OFD) locks. Each handle opens the lock file
// for itself, so its locks belong to that open alone: they end when the
// handle is closed or when its process ends, however it ends, and two handles
// of one process conflict just as handles of two processes do.
//
// Each file (device and inode number) owns eight bytes of the lock file, at
// an offset derived from its identity:
//   +0 gate        write-locked only while one open checks and records
//                  itself, so that the check and the record are one step
//   +1 reading     read-locked by every handle with read access
//   +2 writing     read-locked by every handle with write access
//   +3 no reading  read-locked by every handle that does not share reading
//   +4 no writing  read-locked by every handle that does not share writing
// A new handle conflicts when a byte that opposes it is locked by any other
// handle: read access is opposed by +3, write access by +4, not sharing
// reading by +1, not sharing writing by +2. Read locks never conflict among
// themselves, so any number of compatible handles record side by side.
//
// Two files share bytes only when their 57-bit slot numbers collide; that
// would show as a needless sharing violation, never as a missed one.

namespace ce {
namespace {

constexpr const char* kLockFile = "/ce-share-locks";

constexpr off_t kGate = 0;
constexpr off_t kReading = 1;
constexpr off_t kWriting = 2;
constexpr off_t kNoReading = 3;
constexpr off_t kNoWriting = 4;

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// Eight bytes per file, below 2^60: far from the largest offset a lock takes.
off_t slot_of(dev_t device, ino_t inode) {
    uint64_t slot = mix(mix(static_cast<uint64_t>(device)) ^ static_cast<uint64_t>(inode)) >> 7;
    return static_cast<off_t>(slot << 3);
}

}  // namespace

DWORD ShareLock::acquire(dev_t device, ino_t inode, DWORD access, DWORD share, ShareLock& out) {
    const bool reading = (access & GENERIC_READ) != 0;
    const bool writing = (access & GENERIC_WRITE) != 0;
    const bool shares_reading = (share & FILE_SHARE_READ) != 0;
    const bool shares_writing = (share & FILE_SHARE_WRITE) != 0;
    out.release();
    if (!reading && !writing) return ERROR_SUCCESS;

    UniqueFd fd{shm_open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666)};
    if (!fd) return error_from_errno(errno);
    // Whoever makes the file, every user of the device shares it.
    fchmod(fd.get(), 0666);

    const off_t slot = slot_of(device, inode);
    // Closing `fd` on any return below ends the gate lock with the others.
    if (!lock_byte(fd.get(), F_WRLCK, slot + kGate, true)) return error_from_errno(errno);

    const struct {
        bool applies;
        off_t byte;
    } opposing[] = {
        {reading, kNoReading},
        {writing, kNoWriting},
        {!shares_reading, kReading},
        {!shares_writing, kWriting},
    };
    for (const auto& o : opposing) {
        if (!o.applies) continue;
        bool held = false;
        if (!held_elsewhere(fd.get(), slot + o.byte, held)) return error_from_errno(errno);
        if (held) return ERROR_SHARING_VIOLATION;
    }

    const struct {
        bool applies;
        off_t byte;
    } records[] = {
        {reading, kReading},
        {writing, kWriting},
        {!shares_reading, kNoReading},
        {!shares_writing, kNoWriting},
    };
    for (const auto& r : records)
        if (r.applies && !lock_byte(fd.get(), F_RDLCK, slot + r.byte, false))
            return error_from_errno(errno);

    lock_byte(fd.get(), F_UNLCK, slot + kGate, false);
    out.fd_ = std::move(fd);
    return ERROR_SUCCESS;
}

}  // namespace ce
