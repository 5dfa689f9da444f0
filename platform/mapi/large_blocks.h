// The process's large MAPI buffers: memory for blocks of at least
// kLargeBlock bytes, with freed ones kept in a bounded cache for the next.
#pragma once

#include <cstddef>

#include "block_cache.h"

namespace ce::mapi {

// A block of at least `bytes` (>= kLargeBlock) bytes: a cached one when one
// fits, else new memory of large_capacity(bytes). Empty when memory ran out.
// The first `bytes` bytes may be used; the rest of the capacity is not
// the caller's.
LargeBlock allocate_large(size_t bytes);
// Hands a block of allocate_large back: into the cache, or released.
void free_large(LargeBlock block);

}  // namespace ce::mapi
