// The handle table: what CreateFileW, CreateThread, CreateMutexW and the like
// hand out.
//
// Invariants:
//  1. A handle value names one slot and that slot's generation; closing a
//     handle bumps the generation, so a stale value never reaches the object
//     that later takes the slot.
//  2. The table holds one reference to each open object. A call in progress
//     holds another, so an object outlives CloseHandle until every call on it
//     has returned; the object's descriptor is released only then and can
//     never be reused under a running call.
//  3. CloseHandle calls `closing()` once, after the handle is gone from the
//     table: an object with a blocking call in progress wakes it there, and
//     one that holds back writes makes them; what that returns is what
//     CloseHandle reports.
//  4. When the process ends through exit(), `process_ending()` is called on
//     every object whose handle is still open, so that what one holds back
//     is not lost.
#pragma once

#include <memory>

#include "ce/errors.h"
#include "ce/types.h"

namespace ce {

class IoObject;

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // The object as a file or a port, nullptr for any other kind: ReadFile
    // and WriteFile ask at every call, where a dynamic_cast costs as much as
    // the rest of a small write's own work.
    virtual IoObject* as_io_object() noexcept { return nullptr; }
    // ERROR_SUCCESS, or what went wrong as the object let go of its handle.
    virtual DWORD closing() { return ERROR_SUCCESS; }
    // The process ends with the handle open; no one is left to hear of a
    // failure.
    virtual void process_ending() noexcept {}
};

// A new handle for `object`; NULL when the table is full.
HANDLE insert_handle(std::shared_ptr<KernelObject> object);

// The object behind an open handle, or nullptr (closed, never issued, NULL or
// INVALID_HANDLE_VALUE).
std::shared_ptr<KernelObject> find_handle(HANDLE handle);

template <class T>
std::shared_ptr<T> find_handle_as(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(find_handle(handle));
}

// Removes the handle: ERROR_INVALID_HANDLE when it was not open, else what
// the object's `closing()` returned.
DWORD remove_handle(HANDLE handle);

}  // namespace ce
