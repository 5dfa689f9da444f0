// Large blocks (MAPI buffers, BSTRs): the capacities they get and the few freed ones kept
// for the next allocation that fits. A list that grows by one entry at a
// time, each new array allocated before the old one is freed, then runs on
// two blocks that hand their memory on to each other instead of fresh pages
// from the kernel for every step.
#pragma once

#include <array>
#include <cstddef>

namespace ce {

// Blocks of at least this many bytes, header included, are large. Smaller
// than glibc's own threshold (128 KB): below it, a growing list's arrays
// meet at the top of the heap, which glibc gives back to the kernel past
// 128 KB free, so they too would land in fresh pages, step after step.
inline constexpr size_t kLargeBlock = 32 * 1024;

// The capacity a large block of `bytes` gets: the next power of two (32 KB,
// 64 KB, 128 KB ...). A list that grows by one entry at a time needs two
// new blocks each time it outgrows a class; with one class per doubling the
// pages it ever touches come to about four times its final array, where
// finer classes would touch many times more, each page a fault. Pages of a
// capacity beyond what is used are never touched, so they cost no memory.
size_t large_capacity(size_t bytes);

struct LargeBlock {
    void* base = nullptr;
    size_t capacity = 0;
};

// Invariants:
// 1. At most kMaxBlocks blocks and kMaxBytes bytes are held, none twice,
//    each with a capacity that large_capacity gives.
// 2. The blocks are held in the order they came, the oldest first, and the
//    oldest go first when the bounds need room.
// 3. take(need) hands out the smallest held block of at least `need` bytes.
// The cache never touches the blocks' memory.
class LargeBlockCache {
  public:
    static constexpr size_t kMaxBlocks = 4;
    static constexpr size_t kMaxBytes = size_t{32} << 20;

    // Blocks handed back to the caller to release.
    struct Released {
        std::array<LargeBlock, kMaxBlocks> blocks{};
        size_t count = 0;
    };

    // The best-fitting held block, no longer held; an empty one when none fits.
    LargeBlock take(size_t need);
    // Holds `block`, giving back the oldest blocks that no longer fit in the
    // bounds, or `block` itself when it alone is more than kMaxBytes.
    Released put(LargeBlock block);

    size_t count() const { return count_; }
    size_t bytes() const { return bytes_; }

  private:
    void check() const;

    std::array<LargeBlock, kMaxBlocks> held_{};
    size_t count_ = 0;
    size_t bytes_ = 0;
};

}  // namespace ce
