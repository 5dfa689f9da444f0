// Memory for large blocks from the host system's pages, and the marks
// that AddressSanitizer reads: support/posix/large_pages.cpp and
// support/win32/large_pages.cpp (the build compiles one).
#pragma once

#include <cstddef>

namespace ce {

// `capacity` bytes of fresh memory; NULL when memory ran out.
void* map_pages(size_t capacity);
// Gives back memory of map_pages, all `capacity` bytes of it.
void unmap_pages(void* base, size_t capacity);

// Whether `bytes` bytes from `base` may be used now, for AddressSanitizer
// to check; without it, nothing.
void mark_usable(void* base, size_t bytes);
void mark_unusable(void* base, size_t bytes);

}  // namespace ce
