/*
 * Exercises LocalAlloc and LocalFree: zeroed memory on request, even where a dirty block may come
 * back, zero sizes and null, and the error left by a refused or failed allocation.
 */
#include "ce/heap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ce/errors.h"
#include "ce/testing/trace.h"

namespace {

TEST(LocalHeap, ZeroInitGivesZerosEvenInReusedMemory) {
    for (UINT size : {1u, 16u, 255u, 4096u, 100000u}) {
        void* dirty = LocalAlloc(LMEM_FIXED, size);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xAB, size);
        LocalFree(dirty);
        auto* clean = static_cast<unsigned char*>(LocalAlloc(LPTR, size));
        ASSERT_NE(clean, nullptr);
        // Counted first and checked once, so that a failure gives one message per size, not up to
        // 100000.
        size_t nonzero = 0;
        for (UINT i = 0; i < size; ++i) nonzero += clean[i] != 0;
        EXPECT_EQ(nonzero, 0u) << size;
        EXPECT_EQ(LocalFree(clean), nullptr);
    }
}

TEST(LocalHeap, EdgesOfAllocation) {
    void* a = LocalAlloc(LPTR, 0);
    void* b = LocalAlloc(LPTR, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    LocalFree(a);
    LocalFree(b);
    EXPECT_EQ(LocalFree(nullptr), nullptr);

    EXPECT_EQ(LocalAlloc(0x2 /* movable */, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The plan makes the first LocalAlloc from here on fail with error 8, which is
    // ERROR_NOT_ENOUGH_MEMORY; the second call succeeds again.
    ASSERT_TRUE(ce::testing::set_fault_plan("LocalAlloc#1=8"));
    EXPECT_EQ(LocalAlloc(LPTR, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    void* after = LocalAlloc(LPTR, 16);
    EXPECT_NE(after, nullptr);
    LocalFree(after);
    ce::testing::set_fault_plan("");
}

}  // namespace
