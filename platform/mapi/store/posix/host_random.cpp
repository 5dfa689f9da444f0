/*
 * Fills a buffer from getrandom, with std::random_device for what it leaves.
 */
#include <sys/random.h>

#include <random>

#include "store/host_random.h"

namespace ce::mapi::store::host {

void random_bytes(void* out, size_t count) {
    auto* bytes = static_cast<unsigned char*>(out);
    size_t filled = 0;
    while (filled < count) {
        // getrandom may return fewer bytes than asked, so the loop goes on from `filled`.
        ssize_t n = getrandom(bytes + filled, count - filled, 0);
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    if (filled < count) {
        std::random_device device;
        for (size_t i = filled; i < count; ++i)
            bytes[i] = static_cast<unsigned char>(device() & 0xFF);
    }
}

}  // namespace ce::mapi::store::host
