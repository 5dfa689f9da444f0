// BSTR layout: [uint32 pages][uint32 byte length][text bytes][zero
// character]. The handle is the address of the text, right after the
// length. A block of fewer than kLargeBlock bytes comes from malloc and has
// `pages` 0; a larger one is a LargeBlock of `large_texts()` whose capacity is
// `pages` pages. Long texts are often made, handed out and freed one after
// another (a message body at each read); the pool hands the freed block on
// to the next instead of fresh pages from the kernel each time.
#include "ce/oleauto.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "ce/internal/diag.h"
#include "ce/internal/large_blocks.h"
#include "ce/internal/u16.h"

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kPagesField = sizeof(uint32_t);
constexpr size_t kLengthField = sizeof(uint32_t);
constexpr size_t kHeader = kPagesField + kLengthField;
// The byte length is a 32-bit count; a text whose bytes and terminator do not
// fit beside it cannot be a BSTR.
constexpr size_t kMaxBytes = UINT32_MAX - kHeader - sizeof(OLECHAR);

// Never destroyed, so texts freed while the process exits still find it;
// what it holds then goes with the process.
ce::LargeBlockPool& large_texts() {
    static auto* pool = new ce::LargeBlockPool;
    return *pool;
}

unsigned char* block_of(BSTR text) {
    return reinterpret_cast<unsigned char*>(text) - kHeader;
}

BSTR allocate(const void* bytes, size_t byte_count) {
    if (byte_count > kMaxBytes) return nullptr;
    const size_t size = kHeader + byte_count + sizeof(OLECHAR);
    unsigned char* block = nullptr;
    uint32_t pages = 0;
    if (size < ce::kLargeBlock) {
        block = static_cast<unsigned char*>(std::malloc(size));
    } else {
        const ce::LargeBlock large = large_texts().allocate(size);
        assert(!large.base || (large.capacity % kPage == 0 && large.capacity >= size));
        block = static_cast<unsigned char*>(large.base);
        pages = static_cast<uint32_t>(large.capacity / kPage);
    }
    if (!block) return nullptr;
    auto length = static_cast<uint32_t>(byte_count);
    std::memcpy(block, &pages, kPagesField);
    std::memcpy(block + kPagesField, &length, kLengthField);
    if (bytes)
        std::memcpy(block + kHeader, bytes, byte_count);
    else
        std::memset(block + kHeader, 0, byte_count);
    // A zero after the text, and a zero byte to complete an odd byte count.
    std::memset(block + kHeader + byte_count, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(block + kHeader);
}

uint32_t stored_bytes(BSTR text) {
    uint32_t length;
    std::memcpy(&length, block_of(text) + kPagesField, kLengthField);
    return length;
}

}  // namespace

extern "C" BSTR WINAPI SysAllocString(LPCOLESTR text) {
    ce::diag::Call call{"SysAllocString", {{"text", text}}};
    return call.value<BSTR>(nullptr, [&]() -> BSTR {
        if (!text) return nullptr;
        return allocate(text, ce::u16len(text) * sizeof(OLECHAR));
    });
}

extern "C" BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length) {
    ce::diag::Call call{"SysAllocStringLen", {{"length", length}}};
    return call.value<BSTR>(nullptr,
                            [&] { return allocate(text, size_t{length} * sizeof(OLECHAR)); });
}

extern "C" BSTR WINAPI SysAllocStringByteLen(LPCSTR text, UINT bytes) {
    ce::diag::Call call{"SysAllocStringByteLen", {{"bytes", bytes}}};
    return call.value<BSTR>(nullptr, [&] { return allocate(text, bytes); });
}

extern "C" void WINAPI SysFreeString(BSTR text) {
    if (!text) return;
    unsigned char* block = block_of(text);
    uint32_t pages;
    std::memcpy(&pages, block, kPagesField);
    if (pages == 0)
        std::free(block);
    else
        large_texts().free(ce::LargeBlock{block, size_t{pages} * kPage});
}

extern "C" UINT WINAPI SysStringLen(BSTR text) {
    return text ? stored_bytes(text) / sizeof(OLECHAR) : 0;
}

extern "C" UINT WINAPI SysStringByteLen(BSTR text) {
    return text ? stored_bytes(text) : 0;
}
