/*
 * Starts GMime once per process, even when several threads ask together.
 */
#include "gmime_support.h"

#include <mutex>

namespace mailstore {

void ensure_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

}  // namespace mailstore
