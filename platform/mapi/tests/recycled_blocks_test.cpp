// Recycled small blocks: a freed block serves the next allocation of its
// class on the thread that freed it, and none is lost when threads end.
// Several checks fail only under AddressSanitizer (a block smaller than
// asked for, a kept block left usable, a block lost at a thread's end).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "store/recycled_blocks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace mapi_test {
namespace {

namespace recycled = ce::mapi::store::recycled;

TEST(RecycledBlocks, AFreedBlockServesTheNextOfItsClassOnly) {
    void* block = recycled::allocate(100);
    ASSERT_NE(block, nullptr);
    recycled::free(block, 100);

    void* smaller_class = recycled::allocate(64);
    EXPECT_NE(smaller_class, block) << "a kept block is not handed to another class";
    void* same_class = recycled::allocate(128);
    EXPECT_EQ(same_class, block) << "100 and 128 bytes share a class";
    recycled::free(smaller_class, 64);
    recycled::free(same_class, 128);
}

TEST(RecycledBlocks, EveryBlockHoldsWhatWasAskedForAcrossTheClasses) {
    for (size_t bytes : {size_t{0}, size_t{1}, recycled::kSmallest - 1, recycled::kSmallest,
                         recycled::kSmallest + 1, recycled::kLargest - 1, recycled::kLargest,
                         recycled::kLargest + 1, size_t{100000}}) {
        // Twice, so that the second block of a class is a recycled one.
        for (int round = 0; round < 2; ++round) {
            auto* block = static_cast<unsigned char*>(recycled::allocate(bytes));
            ASSERT_NE(block, nullptr) << bytes;
            std::memset(block, 0xA5, bytes);
            if (bytes > 0) {
                EXPECT_EQ(block[bytes - 1], 0xA5);
            }
            recycled::free(block, bytes);
        }
    }
}

TEST(RecycledBlocks, AContainerOverThemKeepsItsElements) {
    std::vector<int, recycled::Allocator<int>> numbers;
    for (int i = 0; i < 5000; ++i) numbers.push_back(i);  // grows through every class and beyond
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(numbers[static_cast<size_t>(i)], i);
}

TEST(RecycledBlocks, ABlockFreedOnAnotherThreadIsKeptThere) {
    void* block = nullptr;
    std::thread([&] { block = recycled::allocate(300); }).join();
    ASSERT_NE(block, nullptr);
    // This thread's shelf is open once it has allocated.
    recycled::free(recycled::allocate(300), 300);
    recycled::free(block, 300);
    void* again = recycled::allocate(300);
    EXPECT_EQ(again, block);
    recycled::free(again, 300);
}

#if defined(__SANITIZE_ADDRESS__)
// Holds a block past the end of its thread's shelf: its destructor runs
// after the shelf is handed back, as it was constructed before the shelf.
struct LateHolder {
    void* block = nullptr;
    size_t bytes = 0;
    ~LateHolder() { recycled::free(block, bytes); }
};

TEST(RecycledBlocks, AThreadsEndHandsItsBlocksBackToMalloc) {
    // LeakSanitizer finds any block of the thread's shelf, or the late
    // holder's, lost at exit.
    std::thread([] {
        thread_local LateHolder late;
        std::vector<void*> blocks;
        for (size_t bytes = recycled::kSmallest; bytes <= recycled::kLargest; bytes *= 2)
            blocks.push_back(recycled::allocate(bytes));
        size_t bytes = recycled::kSmallest;
        for (void* block : blocks) {
            recycled::free(block, bytes);
            bytes *= 2;
        }
        late.bytes = 200;
        late.block = recycled::allocate(late.bytes);
    }).join();
}

TEST(RecycledBlocks, AKeptBlockIsUnusableUntilHandedOutAgain) {
    auto* block = static_cast<char*>(recycled::allocate(500));
    recycled::free(block, 500);
    EXPECT_TRUE(__asan_address_is_poisoned(block + 100));
    auto* again = static_cast<char*>(recycled::allocate(500));
    ASSERT_EQ(again, block);
    EXPECT_FALSE(__asan_address_is_poisoned(again + 100));
    recycled::free(again, 500);
}
#endif

}  // namespace
}  // namespace mapi_test
