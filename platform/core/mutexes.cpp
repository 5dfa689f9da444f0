#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/errno_map.h"
#include "ce/internal/handle_table.h"
#include "ce/internal/object_names.h"
#include "ce/internal/ofd_lock.h"
#include "ce/internal/trace_handle.h"
#include "ce/internal/u16.h"
#include "ce/internal/unique_fd.h"
#include "ce/internal/waitable.h"
#include "ce/sync.h"

namespace ce {
namespace {

constexpr uint32_t kMagic = 0x584D4543;  // "CEMX"

// One mutex: in shared memory for a named mutex, on the heap otherwise.
// Invariants:
//  1. `mutex` is robust and recursive (and process-shared when named): the
//     kernel marks it abandoned when its owner thread ends holding it.
//  2. `owner_pid` and `owner_tid` name the owner thread and `depth` counts
//     its holds. Only the owner writes them, while it holds `mutex`; they
//     are 0 when nobody holds it, except after an owner died holding it,
//     until the next wait takes the abandoned mutex and rewrites them.
struct MutexBlock {
    uint32_t magic;
    pthread_mutex_t mutex;
    std::atomic<int32_t> owner_pid;
    std::atomic<int32_t> owner_tid;
    uint32_t depth;
    uint32_t name_length;
    char16_t name[kMaxObjectName];
};

void init_block(MutexBlock& block, bool shared, std::u16string_view name) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (shared) pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&block.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    block.name_length = static_cast<uint32_t>(name.size());
    std::copy(name.begin(), name.end(), block.name);
    block.magic = kMagic;
}

bool names_match(const MutexBlock& block, std::u16string_view name) {
    return block.magic == kMagic && block.name_length == name.size() &&
           std::equal(name.begin(), name.end(), block.name);
}

bool owned_by_caller(const MutexBlock& block) {
    return block.owner_pid.load() == getpid() && block.owner_tid.load() == gettid();
}

void become_owner(MutexBlock& block) {
    block.owner_pid = getpid();
    block.owner_tid = gettid();
    block.depth = 1;
}

DWORD take(MutexBlock& block, DWORD ms) {
    int rc;
    if (ms == INFINITE) {
        rc = pthread_mutex_lock(&block.mutex);
    } else if (ms == 0) {
        rc = pthread_mutex_trylock(&block.mutex);
    } else {
        timespec at{};
        clock_gettime(CLOCK_MONOTONIC, &at);
        at.tv_sec += ms / 1000;
        at.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        if (at.tv_nsec >= 1000000000L) {
            at.tv_sec += 1;
            at.tv_nsec -= 1000000000L;
        }
        rc = pthread_mutex_clocklock(&block.mutex, CLOCK_MONOTONIC, &at);
    }
    switch (rc) {
        case 0:
            if (owned_by_caller(block))
                ++block.depth;
            else
                become_owner(block);
            return WAIT_OBJECT_0;
        case EOWNERDEAD:
            pthread_mutex_consistent(&block.mutex);
            become_owner(block);
            return WAIT_ABANDONED;
        case EBUSY:
        case ETIMEDOUT:
            return WAIT_TIMEOUT;
        default:
            set_last_errno(rc);
            return WAIT_FAILED;
    }
}

bool give(MutexBlock& block) {
    if (!owned_by_caller(block)) {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--block.depth == 0) {
        block.owner_tid = 0;
        block.owner_pid = 0;
    }
    if (int rc = pthread_mutex_unlock(&block.mutex)) {
        set_last_errno(rc);
        return false;
    }
    return true;
}

// A named mutex's shared-memory object carries two OFD locks per process
// that uses it: the gate (byte 0), write-locked while a process opens or
// leaves the object, so that creating, joining and removing never overlap;
// and the reference (byte 1), read-locked by every process that has it
// mapped. The last process to leave removes the name; an object that nobody
// references (its users died) is taken as new by the next opener.
constexpr off_t kGate = 0;
constexpr off_t kReference = 1;

// Memory of mutexes whose handles closed while another thread of this
// process owned them: that thread's robust list still links through the
// memory, so it must stay mapped as long as the process lives.
struct Parked {
    MutexBlock* block;
    UniqueFd fd;
};
struct ParkedList {
    std::mutex lock;
    std::vector<Parked> items;
};
ParkedList& parked() {
    static auto* list = new ParkedList;  // never destroyed: see above
    return *list;
}

// Where one mutex lives, shared by every handle of this process to it, so
// that a thread always holds it through one address.
class MutexState {
  public:
    MutexState(MutexBlock* block, UniqueFd fd, std::string shm_name)
        : block_(block), fd_(std::move(fd)), shm_name_(std::move(shm_name)) {}
    MutexState(const MutexState&) = delete;
    MutexState& operator=(const MutexState&) = delete;
    ~MutexState();

    MutexBlock& block() { return *block_; }
    bool named() const { return !shm_name_.empty(); }

    // Closing this process's last handle releases the closing thread's holds.
    void handle_opened() { ++handles_; }
    void handle_closed() {
        if (--handles_ == 0) release_caller_holds();
    }

  private:
    void release_caller_holds() {
        while (owned_by_caller(*block_) && give(*block_)) {
        }
    }
    void leave_shared_object();

    std::atomic<int> handles_{0};

    MutexBlock* block_;
    UniqueFd fd_;           // named: this process's open, holding the reference lock
    std::string shm_name_;  // named only
};

struct Registry {
    std::mutex lock;
    std::unordered_map<std::string, std::weak_ptr<MutexState>> states;
};
Registry& registry() {
    static auto* r = new Registry;  // never destroyed: handles may close from other destructors
    return *r;
}

MutexState::~MutexState() {
    // A wait that was still in progress at the close may have taken the
    // mutex since: the holds of the destroying thread end here, and those of
    // another thread of this process pin the memory instead.
    if (block_->owner_pid.load() == getpid()) {
        if (owned_by_caller(*block_)) {
            release_caller_holds();
        } else {
            ParkedList& list = parked();
            std::lock_guard guard(list.lock);
            list.items.push_back({block_, std::move(fd_)});
            return;
        }
    }
    if (named()) {
        leave_shared_object();
        return;
    }
    pthread_mutex_destroy(&block_->mutex);
    delete block_;
}

void MutexState::leave_shared_object() {
    lock_byte(fd_.get(), F_WRLCK, kGate, true);
    lock_byte(fd_.get(), F_UNLCK, kReference, false);
    bool referenced = true;
    if (held_elsewhere(fd_.get(), kReference, referenced) && !referenced)
        shm_unlink(shm_name_.c_str());
    munmap(block_, sizeof(MutexBlock));
    fd_.reset();  // ends the gate lock
}

DWORD create_unnamed(bool owned, std::shared_ptr<MutexState>& out) {
    auto* block = new (std::nothrow) MutexBlock{};
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    init_block(*block, false, {});
    out = std::make_shared<MutexState>(block, UniqueFd{}, std::string{});
    if (owned) take(*block, INFINITE);
    return ERROR_SUCCESS;
}

// Maps the named object, making it when nobody uses it; the caller holds the
// gate lock on `fd`.
DWORD join_object(int fd, std::u16string_view name, bool owned, MutexBlock*& block, bool& existed) {
    struct stat st {};
    bool referenced = false;
    if (fstat(fd, &st) < 0 || !held_elsewhere(fd, kReference, referenced))
        return error_from_errno(errno);
    if (referenced && static_cast<size_t>(st.st_size) < sizeof(MutexBlock))
        return ERROR_INVALID_HANDLE;
    if (!referenced && (ftruncate(fd, 0) < 0 || ftruncate(fd, sizeof(MutexBlock)) < 0))
        return error_from_errno(errno);
    void* memory = mmap(nullptr, sizeof(MutexBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return error_from_errno(errno);
    auto* mapped = static_cast<MutexBlock*>(memory);
    if ((referenced && !names_match(*mapped, name)) || !lock_byte(fd, F_RDLCK, kReference, false)) {
        DWORD error = referenced ? ERROR_INVALID_HANDLE : error_from_errno(errno);
        munmap(memory, sizeof(MutexBlock));
        return error;
    }
    if (!referenced) {
        init_block(*new (memory) MutexBlock{}, true, name);
        if (owned) take(*mapped, INFINITE);
    }
    block = mapped;
    existed = referenced;
    return ERROR_SUCCESS;
}

// How often an open starts over when the object was removed under it.
constexpr int kOpenAttempts = 8;

DWORD open_named(std::u16string_view name, bool owned, std::shared_ptr<MutexState>& out,
                 bool& existed) {
    if (name.size() > kMaxObjectName) return ERROR_FILENAME_EXCED_RANGE;
    const std::string shm_name = shared_object_name("mutex", name);
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (auto known = r.states[shm_name].lock()) {
        if (!names_match(known->block(), name)) return ERROR_INVALID_HANDLE;
        out = std::move(known);
        existed = true;
        return ERROR_SUCCESS;
    }
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        UniqueFd fd{shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)};
        if (!fd) return error_from_errno(errno);
        fchmod(fd.get(), 0666);  // every user of the device shares the name
        if (!lock_byte(fd.get(), F_WRLCK, kGate, true)) return error_from_errno(errno);
        struct stat st {};
        if (fstat(fd.get(), &st) < 0) return error_from_errno(errno);
        if (st.st_nlink == 0) continue;  // its last user removed it meanwhile
        MutexBlock* block = nullptr;
        if (DWORD error = join_object(fd.get(), name, owned, block, existed)) return error;
        lock_byte(fd.get(), F_UNLCK, kGate, false);
        out = std::make_shared<MutexState>(block, std::move(fd), shm_name);
        r.states[shm_name] = out;
        return ERROR_SUCCESS;
    }
    return ERROR_GEN_FAILURE;
}

class MutexObject final : public KernelObject, public Waitable {
  public:
    explicit MutexObject(std::shared_ptr<MutexState> state) : state_(std::move(state)) {
        state_->handle_opened();
    }
    DWORD closing() override {
        state_->handle_closed();
        return ERROR_SUCCESS;
    }
    DWORD wait(DWORD ms) override { return take(state_->block(), ms); }
    bool release() { return give(state_->block()); }

  private:
    std::shared_ptr<MutexState> state_;
};

HANDLE refuse(DWORD error) {
    SetLastError(error);
    return nullptr;
}

}  // namespace
}  // namespace ce

extern "C" HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
    ce::diag::Call call{"CreateMutexW",
                        {{"initial_owner", initial_owner != FALSE}, {"name", name}}};
    return call.value<HANDLE>(nullptr, [&] {
        std::shared_ptr<ce::MutexState> state;
        bool existed = false;
        const bool owned = initial_owner != FALSE;
        DWORD error = name && *name ? ce::open_named(ce::u16view(name), owned, state, existed)
                                    : ce::create_unnamed(owned, state);
        if (error) return ce::refuse(error);
        HANDLE handle = ce::insert_handle(std::make_shared<ce::MutexObject>(std::move(state)));
        if (!handle) return ce::refuse(ERROR_NOT_ENOUGH_MEMORY);
        call.note({"existed", existed});
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    });
}

extern "C" BOOL WINAPI ReleaseMutex(HANDLE mutex) {
    ce::diag::Call call{"ReleaseMutex", {ce::handle_field("handle", mutex)}};
    return call.win32([&] {
        auto object = ce::find_handle_as<ce::MutexObject>(mutex);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return object->release() ? TRUE : FALSE;
    });
}
