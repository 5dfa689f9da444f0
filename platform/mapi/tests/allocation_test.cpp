// MAPI buffers: large blocks, their capacities and the cache that hands a
// freed block on to the next allocation that fits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "ce/internal/block_cache.h"
#include "ce/mapi.h"

namespace mapi_test {
namespace {

using ce::kLargeBlock;
using ce::large_capacity;
using ce::LargeBlock;
using ce::LargeBlockCache;

constexpr size_t KB = 1024;
constexpr size_t MB = 1024 * KB;
constexpr size_t kHeader = alignof(std::max_align_t);

TEST(LargeCapacity, OneClassPerDoubling) {
    struct Case {
        size_t bytes;
        size_t capacity;
    };
    for (const Case& c :
         std::initializer_list<Case>{{32 * KB, 32 * KB},
                                     {32 * KB + 1, 64 * KB},
                                     {128 * KB, 128 * KB},
                                     {128 * KB + 1, 256 * KB},
                                     {MB - 1, MB},
                                     {MB + 1, 2 * MB},
                                     {size_t{0xFFFFFFFF} + kHeader, size_t{1} << 33}})
        EXPECT_EQ(large_capacity(c.bytes), c.capacity) << c.bytes;
}

// Every size gets a class of its own value, less than twice as large.
TEST(LargeCapacity, HoldsEverySizeWithinADoubling) {
    for (size_t bytes = kLargeBlock; bytes < 64 * MB; bytes += bytes / 97 + 4093) {
        const size_t capacity = large_capacity(bytes);
        ASSERT_GE(capacity, bytes);
        ASSERT_LT(capacity - bytes, bytes) << bytes;
        ASSERT_EQ(capacity % 4096, 0u) << bytes;
        ASSERT_EQ(large_capacity(capacity), capacity) << bytes;
    }
}

// Scenarios on the cache alone, with blocks named by number: `put` a block
// of `capacity` and expect `released` back, or `take` `need` bytes and
// expect block `got` (0: none).
struct Step {
    enum { kPut, kTake } op;
    int block;     // put: the block; take: the block expected, 0 for none
    size_t bytes;  // put: its capacity; take: the need
    std::vector<int> released = {};
};

void* address(int block) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(block) << 24);
}

TEST(LargeBlockCache, KeepsBoundsAndHandsOutTheBestFit) {
    using S = Step;
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Scenario> scenarios = {
        {"best fit, then the next best, then none",
         {{S::kPut, 1, 256 * KB},
          {S::kPut, 2, 512 * KB},
          {S::kPut, 3, 128 * KB},
          {S::kTake, 1, 200 * KB},
          {S::kTake, 2, 200 * KB},
          {S::kTake, 0, 200 * KB},
          {S::kTake, 3, 128 * KB},
          {S::kTake, 0, 64 * KB}}},
        {"a request one byte over the class",
         {{S::kPut, 1, 128 * KB}, {S::kTake, 0, 128 * KB + 1}, {S::kTake, 1, 128 * KB}}},
        {"the fifth block pushes out the oldest",
         {{S::kPut, 1, 128 * KB},
          {S::kPut, 2, 128 * KB},
          {S::kPut, 3, 128 * KB},
          {S::kPut, 4, 128 * KB},
          {S::kPut, 5, 128 * KB, {1}},
          {S::kTake, 2, 128 * KB},
          {S::kPut, 6, 128 * KB},
          {S::kPut, 7, 128 * KB, {3}}}},
        {"bytes over the cap push out the oldest until it fits",
         {{S::kPut, 1, 8 * MB},
          {S::kPut, 2, 8 * MB},
          {S::kPut, 3, 16 * MB},
          {S::kPut, 4, 16 * MB, {1, 2}},
          {S::kTake, 3, 10 * MB},
          {S::kTake, 4, 10 * MB}}},
        {"a block over the cap is never held",
         {{S::kPut, 1, 256 * KB},
          {S::kPut, 2, 64 * MB, {2}},
          {S::kPut, 3, 32 * MB, {1}},
          {S::kTake, 3, 200 * KB}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        LargeBlockCache cache;
        for (const Step& step : scenario.steps) {
            if (step.op == Step::kPut) {
                const LargeBlockCache::Released released =
                    cache.put({address(step.block), step.bytes});
                std::vector<int> got;
                for (size_t i = 0; i < released.count; ++i)
                    got.push_back(static_cast<int>(
                        reinterpret_cast<uintptr_t>(released.blocks[i].base) >> 24));
                EXPECT_EQ(got, step.released) << "put " << step.block;
            } else {
                const LargeBlock block = cache.take(step.bytes);
                EXPECT_EQ(block.base, step.block ? address(step.block) : nullptr)
                    << "take " << step.bytes;
                EXPECT_GE(block.capacity, block.base ? step.bytes : 0);
            }
            EXPECT_LE(cache.count(), LargeBlockCache::kMaxBlocks);
            EXPECT_LE(cache.bytes(), LargeBlockCache::kMaxBytes);
        }
    }
}

void* allocate(ULONG size) {
    void* block = nullptr;
    EXPECT_EQ(MAPIAllocateBuffer(size, &block), S_OK);
    EXPECT_NE(block, nullptr);
    return block;
}

// A mark in a block's first bytes: a block handed on keeps it, while new
// memory never has it (fresh pages are zero; the sanitizers' malloc fills
// the first bytes).
void mark(void* block, uint64_t value) {
    std::memcpy(block, &value, sizeof value);
}
bool marked(void* block, uint64_t value) {
    uint64_t got = 0;
    std::memcpy(&got, block, sizeof got);
    return got == value;
}

// Fills the cache with new blocks of the smallest class, which fit no
// request above kLargeBlock: the first allocations take whatever the cache
// held, the later ones are new, and freed last they push the others out.
void fill_cache_with_smallest() {
    std::vector<void*> blocks;
    for (size_t i = 0; i < 2 * LargeBlockCache::kMaxBlocks; ++i)
        blocks.push_back(allocate(kLargeBlock - kHeader));
    for (void* block : blocks) MAPIFreeBuffer(block);
}

TEST(MapiAllocation, AFreedLargeBlockServesTheNextRequestItHolds) {
    struct Case {
        ULONG freed;
        ULONG asked;
        bool reused;
    };
    const ULONG entry = 16;
    for (const Case& c : std::initializer_list<Case>{
             {200 * KB, 200 * KB, true},
             {10000 * entry, 10002 * entry, true},  // a list's array two entries on
             {128 * KB - kHeader, 128 * KB - kHeader, true},
             {128 * KB - kHeader, 128 * KB - kHeader + 1, false},  // one byte into the next class
             {128 * KB - kHeader, 64 * KB - kHeader + 1, true},
             {300 * KB, 20 * KB, false},  // small: malloc's
             {4 * MB, 4 * MB + 100 * KB, true},
             {40 * MB, 40 * MB, false}}) {  // over the cache's cap
        SCOPED_TRACE(std::to_string(c.freed) + " then " + std::to_string(c.asked));
        fill_cache_with_smallest();
        void* first = allocate(c.freed);
        std::memset(first, 0x5A, c.freed);
        mark(first, 0x1234567890ABCDEF + c.asked);
        MAPIFreeBuffer(first);
        void* second = allocate(c.asked);
        EXPECT_EQ(second == first && marked(second, 0x1234567890ABCDEF + c.asked), c.reused);
        std::memset(second, 0xA5, c.asked);
        MAPIFreeBuffer(second);
    }
}

// A large root's "more" blocks, large or small, go with it, the large ones
// into the cache; the newest four blocks freed are kept.
TEST(MapiAllocation, FreeingALargeRootHandsOnItsLargeMoreBlocks) {
    fill_cache_with_smallest();
    const std::vector<ULONG> sizes = {300 * KB, 24, 200 * KB, 1 * MB, 0, 600 * KB, 2 * MB};
    void* root = allocate(sizes[0]);
    std::vector<void*> blocks = {root};
    for (size_t i = 1; i < sizes.size(); ++i) {
        void* block = nullptr;
        ASSERT_EQ(MAPIAllocateMore(sizes[i], root, &block), S_OK);
        blocks.push_back(block);
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::memset(blocks[i], 0x3C, sizes[i]);
        if (sizes[i] >= sizeof(uint64_t)) mark(blocks[i], i + 1);
    }
    // The chain goes newest first, the root last: the cache keeps the root
    // and the 600 KB, 1 MB and 200 KB blocks; the 2 MB block is pushed out.
    MAPIFreeBuffer(root);
    for (size_t i : {0, 2, 3, 5}) {
        void* again = allocate(sizes[i]);
        EXPECT_EQ(again, blocks[i]) << sizes[i];
        EXPECT_TRUE(marked(again, i + 1)) << sizes[i];
        MAPIFreeBuffer(again);
    }
    void* again = allocate(sizes[6]);
    EXPECT_FALSE(marked(again, 7));
    MAPIFreeBuffer(again);
}

// Threads that allocate, fill, check and free large blocks of several
// classes at once never share a block.
TEST(MapiAllocation, ThreadsNeverShareALargeBlock) {
    std::vector<std::thread> threads;
    std::vector<int> faults(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &faults] {
            for (int round = 0; round < 200; ++round) {
                const ULONG size = static_cast<ULONG>(kLargeBlock + (round % 5) * 40 * KB);
                void* block = nullptr;
                if (MAPIAllocateBuffer(size, &block) != S_OK) {
                    ++faults[t];
                    continue;
                }
                std::memset(block, t + 1, size);
                std::this_thread::yield();
                const auto* bytes = static_cast<const unsigned char*>(block);
                if (bytes[0] != t + 1 || bytes[size / 2] != t + 1 || bytes[size - 1] != t + 1)
                    ++faults[t];
                MAPIFreeBuffer(block);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(faults, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace mapi_test
