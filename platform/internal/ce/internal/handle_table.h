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
//     table: an object with a blocking call in progress wakes it there.
#pragma once

#include <memory>

#include "ce/types.h"

namespace ce {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual void closing() {}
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

// Removes the handle; false when it was not open.
bool remove_handle(HANDLE handle);

}  // namespace ce
