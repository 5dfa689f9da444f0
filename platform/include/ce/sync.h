// Threads, mutexes, waits and pauses.
//
// A thread handle is signalled when its thread has ended; it can be closed at
// any time without touching the thread. A mutex is owned by one thread at a
// time, recursively: each successful wait by the owner counts one more
// ReleaseMutex. A mutex whose owner ends without releasing it is abandoned:
// the next wait takes it and returns WAIT_ABANDONED.
//
// Named mutexes are shared by every process on the device (case-sensitive
// names; an empty name is no name). A name lives while any process holds a
// handle to it. Closing a thread's last handle in this process to a mutex
// that the same thread owns releases it.
#pragma once

#include "ce/types.h"

#ifndef _WIN32
// On Windows <windows.h>, through ce/types.h, declares all of this.

constexpr DWORD INFINITE = 0xFFFFFFFFu;

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

constexpr DWORD STILL_ACTIVE = 259;

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

extern "C" {

// Starts `start(parameter)` on a new thread. `security` and `stack_size` are
// not used; `flags` must be 0 (ERROR_INVALID_PARAMETER otherwise). `id`
// (when not NULL) receives the thread's identifier. The library that holds
// `start` stays loaded until the thread has ended, even when its loader
// unloads it earlier. NULL on failure.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, DWORD stack_size,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD id);
// Ends the calling thread with `code`. The thread's C++ objects are
// destroyed on the way out; a catch (...) that does not rethrow must not
// stand between the call and the thread's start. The device's ExitThread
// destroys nothing: the trace notes `frames_with_cleanup`, the caller's
// frames with clean-ups still to run, which code meant for the device keeps
// at 0.
[[noreturn]] void WINAPI ExitThread(DWORD code);
DWORD WINAPI GetCurrentThreadId();
// STILL_ACTIVE while the thread runs, then its exit code.
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD code);

// Creates a mutex, or opens the named one that exists: the last error is
// then ERROR_ALREADY_EXISTS and `initial_owner` is not used; 0 otherwise. A
// name held by an object of another kind fails with ERROR_INVALID_HANDLE.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCWSTR name);
// ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL WINAPI ReleaseMutex(HANDLE mutex);

// Waits for a thread's end or a mutex's ownership, for at most `ms`
// milliseconds (INFINITE: no limit). WAIT_OBJECT_0, WAIT_ABANDONED,
// WAIT_TIMEOUT, or WAIT_FAILED with the last error (ERROR_INVALID_HANDLE for
// a handle that cannot be waited on).
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD ms);

void WINAPI Sleep(DWORD ms);
}

#endif  // _WIN32
