// Pages from VirtualAlloc; the Windows build runs without AddressSanitizer.
#include <windows.h>

#include "ce/internal/large_pages.h"

namespace ce {

void* map_pages(size_t capacity) {
    return VirtualAlloc(nullptr, capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_pages(void* base, size_t) {
    VirtualFree(base, 0, MEM_RELEASE);
}

void mark_usable(void*, size_t) {}

void mark_unusable(void*, size_t) {}

}  // namespace ce
