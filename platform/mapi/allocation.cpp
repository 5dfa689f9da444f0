// MAPI buffers. Every block starts with a header; a block of
// MAPIAllocateMore hangs on the list of its root block (the one of
// MAPIAllocateBuffer), and freeing the root frees the whole list.
//
// Invariants:
//  1. `magic` tells a live root from a live "more" block; anything else is
//     not a buffer of this library and is refused.
//  2. A root's `more` is the head of its list; a "more" block's `more` is
//     the next one. The list is only ever pushed at its head (atomically),
//     so blocks added from two threads are both kept.
//  3. A block of fewer than kLargeBlock bytes, header included, comes from
//     malloc and has `pages` 0; a larger one is a LargeBlock of
//     `large_buffers()` whose capacity is `pages` pages, the header at its base.
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "call.h"
#include "ce/internal/large_blocks.h"
#include "ce/mapi.h"

namespace {

using ce::kLargeBlock;
using ce::LargeBlock;

constexpr size_t kPage = 4096;

constexpr uint32_t kRoot = 0x4D415052;  // "MAPR"
constexpr uint32_t kMore = 0x4D41504D;  // "MAPM"

// Never destroyed, so blocks freed while the process exits still find it;
// what it holds then goes with the process.
ce::LargeBlockPool& large_buffers() {
    static auto* pool = new ce::LargeBlockPool;
    return *pool;
}

struct alignas(alignof(std::max_align_t)) Header {
    uint32_t magic;
    uint32_t pages;
    std::atomic<Header*> more;
};

Header* header_of(void* buffer) {
    return static_cast<Header*>(buffer) - 1;
}

void* allocate(ULONG size, uint32_t magic) {
    const size_t bytes = sizeof(Header) + size;
    void* raw = nullptr;
    uint32_t pages = 0;
    if (bytes < kLargeBlock) {
        raw = std::malloc(bytes);
    } else {
        const LargeBlock block = large_buffers().allocate(bytes);
        assert(!block.base || (block.capacity % kPage == 0 && block.capacity >= bytes));
        raw = block.base;
        pages = static_cast<uint32_t>(block.capacity / kPage);
    }
    if (!raw) return nullptr;
    auto* header = new (raw) Header{magic, pages, nullptr};
    return header + 1;
}

void release(Header* header) {
    header->magic = 0;
    if (header->pages == 0)
        std::free(header);
    else
        large_buffers().free(LargeBlock{header, size_t{header->pages} * kPage});
}

}  // namespace

extern "C" SCODE WINAPI MAPIAllocateBuffer(ULONG size, LPVOID* buffer) {
    ce::mapi::Call call{"MAPIAllocateBuffer", {{"size", size}}};
    if (buffer) *buffer = nullptr;
    return call.hresult([&] {
        if (!buffer) return MAPI_E_INVALID_PARAMETER;
        *buffer = allocate(size, kRoot);
        return *buffer ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    });
}

extern "C" SCODE WINAPI MAPIAllocateMore(ULONG size, LPVOID object, LPVOID* buffer) {
    ce::mapi::Call call{"MAPIAllocateMore", {{"size", size}}};
    if (buffer) *buffer = nullptr;
    return call.hresult([&] {
        if (!buffer || !object) return MAPI_E_INVALID_PARAMETER;
        Header* root = header_of(object);
        if (root->magic != kRoot) return MAPI_E_INVALID_PARAMETER;
        void* block = allocate(size, kMore);
        if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
        Header* added = header_of(block);
        Header* head = root->more.load(std::memory_order_relaxed);
        do {
            added->more.store(head, std::memory_order_relaxed);
        } while (!root->more.compare_exchange_weak(head, added, std::memory_order_release,
                                                   std::memory_order_relaxed));
        *buffer = block;
        return S_OK;
    });
}

// Freeing is not traced: it cannot fail in a way a caller could act on, and
// an injected failure would only leak.
extern "C" ULONG WINAPI MAPIFreeBuffer(LPVOID buffer) {
    if (!buffer) return S_OK;
    Header* root = header_of(buffer);
    // A "more" block goes with its root, never alone.
    if (root->magic != kRoot) return S_OK;
    Header* block = root->more.load(std::memory_order_acquire);
    while (block) {
        Header* next = block->more.load(std::memory_order_relaxed);
        release(block);
        block = next;
    }
    release(root);
    return S_OK;
}
