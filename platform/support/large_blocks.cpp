// Large blocks come from mmap, not from malloc: glibc maps each block above
// its threshold anew and unmaps it when freed, so a growing list would touch
// fresh pages at every step; changing the host's allocator settings is not
// ours to do.
//
// Under AddressSanitizer they come from malloc instead, so that the leak
// checker still reports a large block nobody freed and scans the pointers a
// live one holds (a list's array holds the only pointers to its entries);
// while a block waits in the cache, and beyond the size its holder asked
// for, its bytes are poisoned, so a use after free or past the end is
// reported as it would be for any other block.
#include "ce/internal/large_blocks.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cassert>
#include <cstdlib>
#include <mutex>

namespace ce {
namespace {

#ifdef __SANITIZE_ADDRESS__
void* map(size_t capacity) {
    return std::malloc(capacity);
}
void unmap(LargeBlock block) {
    ASAN_UNPOISON_MEMORY_REGION(block.base, block.capacity);
    std::free(block.base);
}
#else
void* map(size_t capacity) {
    void* base =
        mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}
void unmap(LargeBlock block) {
    munmap(block.base, block.capacity);
}
#endif

}  // namespace

LargeBlock LargeBlockPool::allocate(size_t bytes) {
    assert(bytes >= kLargeBlock);
    LargeBlock block;
    {
        std::lock_guard lock(mutex_);
        block = cache_.take(bytes);
    }
    if (!block.base) {
        block.capacity = large_capacity(bytes);
        block.base = map(block.capacity);
        if (!block.base) return {};
    }
    assert(block.capacity >= bytes);
    ASAN_UNPOISON_MEMORY_REGION(block.base, bytes);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block.base) + bytes, block.capacity - bytes);
    return block;
}

void LargeBlockPool::free(LargeBlock block) {
    ASAN_POISON_MEMORY_REGION(block.base, block.capacity);
    LargeBlockCache::Released released;
    {
        std::lock_guard lock(mutex_);
        released = cache_.put(block);
    }
    for (size_t i = 0; i < released.count; ++i) unmap(released.blocks[i]);
}

}  // namespace ce
