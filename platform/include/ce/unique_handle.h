// A handle of the platform that closes itself.
#pragma once

#include "ce/handles.h"
#include "ce/unique_resource.h"

namespace ce {

// NULL and INVALID_HANDLE_VALUE hold nothing.
struct HandleTraits {
    static HANDLE empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool holds(HANDLE handle) noexcept {
        return handle != nullptr && handle != INVALID_HANDLE_VALUE;
    }
    static void release(HANDLE handle) noexcept { CloseHandle(handle); }
};

// Holds a handle from CreateFileW, CreateThread, CreateMutexW and the like;
// closes it when destroyed.
class UniqueHandle : public UniqueResource<HandleTraits> {
  public:
    using UniqueResource::UniqueResource;

    bool valid() const noexcept { return static_cast<bool>(*this); }
};

}  // namespace ce
