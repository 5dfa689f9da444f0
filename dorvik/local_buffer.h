// A block of the platform's local heap that frees itself.
#pragma once

#include <memory>

#include "ce/heap.h"

namespace dorvik {

struct LocalFreeDeleter {
    void operator()(void* block) const { LocalFree(block); }
};

// Holds a block from LocalAlloc, or nothing (NULL when the heap had no room).
using LocalBuffer = std::unique_ptr<void, LocalFreeDeleter>;

}  // namespace dorvik
