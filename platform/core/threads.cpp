#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/handle_table.h"
#include "ce/internal/pending_cleanups.h"
#include "ce/internal/trace_handle.h"
#include "ce/internal/waitable.h"
#include "ce/sync.h"
#include "ce/unique_resource.h"

namespace ce {
namespace {

// One thread started by CreateThread. Invariants:
//  1. The record lives while its handle is open or its thread runs: both
//     hold a reference.
//  2. `ended` turns true once, after the thread's procedure has returned or
//     ExitThread has unwound it; `exit_code` is final from then on.
class ThreadRecord final : public KernelObject, public Waitable {
  public:
    DWORD wait(DWORD ms) override {
        std::unique_lock guard(lock_);
        auto ended = [&] { return ended_; };
        if (ms == INFINITE)
            changed_.wait(guard, ended);
        else if (!changed_.wait_for(guard, std::chrono::milliseconds(ms), ended))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    DWORD exit_code() {
        std::lock_guard guard(lock_);
        return ended_ ? exit_code_ : STILL_ACTIVE;
    }

    DWORD id() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return id_ != 0; });
        return id_;
    }

    void started() {
        std::lock_guard guard(lock_);
        id_ = static_cast<DWORD>(gettid());
        changed_.notify_all();
    }

    void end(DWORD code) {
        std::lock_guard guard(lock_);
        exit_code_ = code;
        ended_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    DWORD id_ = 0;
    DWORD exit_code_ = STILL_ACTIVE;
    bool ended_ = false;
};

// The exit code the calling thread ends with: its procedure's result, or
// ExitThread's code.
thread_local DWORD exit_code_pending = 0;

struct LibraryTraits {
    static void* empty() noexcept { return nullptr; }
    static void release(void* library) noexcept { dlclose(library); }
};
using LibraryPin = UniqueResource<LibraryTraits>;

// Keeps the library that holds a thread's procedure loaded while the thread
// runs: a library unloaded right after its thread said it was done would
// still have the thread's last instructions and unwinding ahead of it.
LibraryPin pin_library_of(const void* code) {
    Dl_info info{};
    if (!dladdr(code, &info) || !info.dli_fname) return {};
    return LibraryPin(dlopen(info.dli_fname, RTLD_NOLOAD | RTLD_LAZY));
}

struct Start {
    LibraryPin pin;  // released last, once the thread has left its procedure
    std::shared_ptr<ThreadRecord> record;
    LPTHREAD_START_ROUTINE procedure;
    LPVOID parameter;
};

// Marks the thread ended when it leaves its start routine, whether the
// procedure returned or ExitThread unwound it.
class EndMark {
  public:
    explicit EndMark(ThreadRecord& record) : record_(record) {}
    ~EndMark() { record_.end(exit_code_pending); }
    EndMark(const EndMark&) = delete;
    EndMark& operator=(const EndMark&) = delete;

  private:
    ThreadRecord& record_;
};

void* run(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    EndMark mark(*start->record);
    start->record->started();
    exit_code_pending = start->procedure(start->parameter);
    return nullptr;
}

HANDLE refuse(DWORD error) {
    SetLastError(error);
    return nullptr;
}

}  // namespace
}  // namespace ce

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start,
                                      LPVOID parameter, DWORD flags, LPDWORD id) {
    ce::diag::Call call{"CreateThread", {{"flags", ce::diag::Hex{flags}}}};
    return call.value<HANDLE>(nullptr, [&] {
        if (!start || flags != 0) return ce::refuse(ERROR_INVALID_PARAMETER);
        auto record = std::make_shared<ce::ThreadRecord>();
        HANDLE handle = ce::insert_handle(record);
        if (!handle) return ce::refuse(ERROR_NOT_ENOUGH_MEMORY);
        auto args = std::unique_ptr<ce::Start>(new ce::Start{
            ce::pin_library_of(reinterpret_cast<const void*>(start)), record, start, parameter});
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        int rc = pthread_create(&thread, &attributes, &ce::run, args.get());
        pthread_attr_destroy(&attributes);
        if (rc != 0) {
            ce::remove_handle(handle);
            return ce::refuse(ERROR_NOT_ENOUGH_MEMORY);
        }
        args.release();  // the thread owns its start now
        const DWORD thread_id = record->id();
        call.note({"id", thread_id});
        if (id) *id = thread_id;
        return handle;
    });
}

extern "C" void WINAPI ExitThread(DWORD code) {
    ce::exit_code_pending = code;
    {
        ce::diag::Call call{"ExitThread", {{"code", code}}};
        if (ce::diag::active()) call.note({"frames_with_cleanup", ce::frames_with_cleanup()});
        call.plain([] {});
    }
    // pthread_exit unwinds the thread: its C++ objects are destroyed, and the
    // start routine's end mark records the code.
    pthread_exit(nullptr);
}

extern "C" DWORD WINAPI GetCurrentThreadId() {
    ce::diag::Call call{"GetCurrentThreadId"};
    return call.number<DWORD>(0, [] { return static_cast<DWORD>(gettid()); });
}

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD code) {
    ce::diag::Call call{"GetExitCodeThread", {ce::handle_field("handle", thread)}};
    return call.win32([&] {
        auto record = ce::find_handle_as<ce::ThreadRecord>(thread);
        if (!record || !code) {
            SetLastError(record ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
            return FALSE;
        }
        *code = record->exit_code();
        call.note({"code", *code});
        return TRUE;
    });
}
