// Random bytes from the host system's generator, for store identifiers and
// fresh file names: posix/host_random.cpp and win32/host_random.cpp.
#pragma once

#include <cstddef>

namespace ce::mapi::store::host {

// Fills `count` bytes; when the system's generator fails, the standard
// library's random device fills the rest.
void random_bytes(void* out, size_t count);

}  // namespace ce::mapi::store::host
