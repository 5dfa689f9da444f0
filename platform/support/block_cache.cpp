/*
 * Holds freed large blocks for reuse in a fixed array ordered from oldest to newest, with limits
 * on both their number and their total bytes. put adds a block at the end and hands back those
 * that no longer fit, which the caller must unmap; take removes the best match. Nothing here locks
 * or maps memory, so the caller has to serialize the calls.
 */
#include "ce/internal/block_cache.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace ce {

// Rounds up to a power of two, so 5 MiB becomes 8 MiB and an exact power stays as it is. Equal
// capacities make a freed block fit later requests of similar size.
size_t large_capacity(size_t bytes) {
    assert(bytes >= kLargeBlock);
    return std::bit_ceil(bytes);
}

LargeBlock LargeBlockCache::take(size_t need) {
    // count_ stands for "none found". The smallest sufficient block wins, and the older one among
    // equals.
    size_t best = count_;
    for (size_t i = 0; i < count_; ++i) {
        if (held_[i].capacity >= need &&
            (best == count_ || held_[i].capacity < held_[best].capacity))
            best = i;
    }
    if (best == count_) return {};
    const LargeBlock block = held_[best];
    // Closing the gap by shifting, rather than by moving the last block in, keeps the age order
    // that put evicts by.
    std::move(held_.begin() + best + 1, held_.begin() + count_, held_.begin() + best);
    held_[--count_] = {};
    bytes_ -= block.capacity;
    check();
    return block;
}

LargeBlockCache::Released LargeBlockCache::put(LargeBlock block) {
    assert(block.base && block.capacity == large_capacity(block.capacity));
    assert(std::none_of(held_.begin(), held_.begin() + count_,
                        [&](const LargeBlock& held) { return held.base == block.base; }));
    Released released;
    // A block over the byte limit on its own goes straight back, without pushing out the others.
    if (block.capacity > kMaxBytes) {
        released.blocks[released.count++] = block;
        return released;
    }
    size_t oldest = 0;
    // Drops the oldest blocks until both limits leave room. The byte condition must end, because
    // with all blocks gone bytes_ is 0 and the new block alone fits.
    while (count_ - oldest == kMaxBlocks || bytes_ + block.capacity > kMaxBytes) {
        bytes_ -= held_[oldest].capacity;
        released.blocks[released.count++] = held_[oldest++];
    }
    std::move(held_.begin() + oldest, held_.begin() + count_, held_.begin());
    // Empties the slots behind the shifted blocks, so no stale copy of a base remains there.
    std::fill(held_.begin() + (count_ - oldest), held_.begin() + count_, LargeBlock{});
    count_ -= oldest;
    held_[count_++] = block;
    bytes_ += block.capacity;
    check();
    return released;
}

void LargeBlockCache::check() const {
#ifndef NDEBUG
    size_t bytes = 0;
    for (size_t i = 0; i < count_; ++i) {
        assert(held_[i].base && held_[i].capacity == large_capacity(held_[i].capacity));
        bytes += held_[i].capacity;
    }
    assert(count_ <= kMaxBlocks && bytes == bytes_ && bytes_ <= kMaxBytes);
#endif
}

}  // namespace ce
