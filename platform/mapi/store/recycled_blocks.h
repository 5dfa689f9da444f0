// Small blocks kept for reuse by the thread that frees them.
//
// A walk down a folder reads the objects of a run at once and frees them one
// by one as it moves on: dozens of blocks of one size alive together, then
// freed. glibc's per-thread cache keeps seven blocks of a size, so the rest
// take its slow paths both ways. Here a thread keeps up to kKeptBytes of
// each size class.
//
// Every block comes from malloc with its class's size, whichever thread
// allocated it, so any thread may keep it or hand it back to free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace ce::mapi::store::recycled {

// Size classes are powers of two from kSmallest to kLargest; larger blocks
// are malloc's alone.
constexpr size_t kSmallest = 64;
constexpr size_t kLargest = 4096;
constexpr size_t kKeptBytes = 256 * 1024;

// A block of at least `bytes`; null when memory ran out.
void* allocate(size_t bytes) noexcept;
// Frees a block of allocate(bytes), given the same `bytes`.
void free(void* block, size_t bytes) noexcept;

// A standard allocator over allocate and free.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        void* block = recycled::allocate(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) noexcept { recycled::free(block, n * sizeof(T)); }

    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace ce::mapi::store::recycled
