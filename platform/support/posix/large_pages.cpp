// Pages from mmap. Under AddressSanitizer they come from malloc instead, so
// that the leak checker still reports a large block nobody freed and scans
// the pointers a live one holds (a list's array holds the only pointers to
// its entries); while a block waits in the cache, and beyond the size its
// holder asked for, its bytes are poisoned, so a use after free or past the
// end is reported as it would be for any other block.
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdlib>

#include "ce/internal/large_pages.h"

namespace ce {

#ifdef __SANITIZE_ADDRESS__
void* map_pages(size_t capacity) {
    return std::malloc(capacity);
}
void unmap_pages(void* base, size_t capacity) {
    ASAN_UNPOISON_MEMORY_REGION(base, capacity);
    std::free(base);
}
#else
void* map_pages(size_t capacity) {
    void* base =
        mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}
void unmap_pages(void* base, size_t capacity) {
    munmap(base, capacity);
}
#endif

void mark_usable(void* base, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(base, bytes);
}

void mark_unusable(void* base, size_t bytes) {
    ASAN_POISON_MEMORY_REGION(base, bytes);
}

}  // namespace ce
