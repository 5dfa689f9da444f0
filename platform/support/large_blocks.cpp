// Large blocks come from the host's pages (ce/internal/large_pages.h), not
// from malloc: glibc maps each block above its threshold anew and unmaps it
// when freed, so a growing list would touch fresh pages at every step;
// changing the host's allocator settings is not ours to do.
#include "ce/internal/large_blocks.h"

#include <cassert>
#include <mutex>

#include "ce/internal/large_pages.h"

namespace ce {

LargeBlock LargeBlockPool::allocate(size_t bytes) {
    assert(bytes >= kLargeBlock);
    LargeBlock block;
    {
        std::lock_guard lock(mutex_);
        block = cache_.take(bytes);
    }
    if (!block.base) {
        block.capacity = large_capacity(bytes);
        block.base = map_pages(block.capacity);
        if (!block.base) return {};
    }
    assert(block.capacity >= bytes);
    mark_usable(block.base, bytes);
    mark_unusable(static_cast<char*>(block.base) + bytes, block.capacity - bytes);
    return block;
}

void LargeBlockPool::free(LargeBlock block) {
    mark_unusable(block.base, block.capacity);
    LargeBlockCache::Released released;
    {
        std::lock_guard lock(mutex_);
        released = cache_.put(block);
    }
    for (size_t i = 0; i < released.count; ++i)
        unmap_pages(released.blocks[i].base, released.blocks[i].capacity);
}

}  // namespace ce
