/*
 * Fills a buffer with random bytes from the system's preferred generator, or from
 * std::random_device when that call fails or the count does not fit a ULONG.
 */
#include <windows.h>
// After <windows.h>, which it needs.
#include <bcrypt.h>

#include <random>

#include "store/host_random.h"

namespace ce::mapi::store::host {

void random_bytes(void* out, size_t count) {
    auto* bytes = static_cast<unsigned char*>(out);
    // An NTSTATUS is negative on failure, hence the test for >= 0.
    if (count <= ULONG_MAX && BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0)
        return;
    std::random_device device;
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(device() & 0xFF);
}

}  // namespace ce::mapi::store::host
