// Memory for large blocks, with freed ones kept in a bounded cache for the
// next allocation that fits. Each library keeps one pool for its own kind
// of block (MAPI buffers, BSTRs), so that a block always goes back to the
// pool it came from.
#pragma once

#include <cstddef>
#include <mutex>

#include "ce/internal/block_cache.h"

namespace ce {

class LargeBlockPool {
  public:
    // A block of at least `bytes` (>= kLargeBlock) bytes: a cached one when
    // one fits, else new memory of large_capacity(bytes). Empty when memory
    // ran out. The first `bytes` bytes may be used; the rest of the capacity
    // is not the caller's.
    LargeBlock allocate(size_t bytes);
    // Hands a block of allocate back: into the cache, or released.
    void free(LargeBlock block);

  private:
    std::mutex mutex_;
    LargeBlockCache cache_;
};

}  // namespace ce
