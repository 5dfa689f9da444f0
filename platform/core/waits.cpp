/*
 * Blocks the calling thread, either on the object behind a handle or for a span of time. A wait
 * hands its timeout to the object's own wait() and returns that result as it is.
 */
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/handle_table.h"
#include "ce/internal/trace_handle.h"
#include "ce/internal/waitable.h"
#include "ce/sync.h"

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD ms) {
    ce::diag::Call call{"WaitForSingleObject", {ce::handle_field("handle", object), {"ms", ms}}};
    return call.number<DWORD>(WAIT_FAILED, [&]() -> DWORD {
        auto waitable = ce::find_handle_as<ce::Waitable>(object);
        if (!waitable) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        return waitable->wait(ms);
    });
}

extern "C" void WINAPI Sleep(DWORD ms) {
    ce::diag::Call call{"Sleep", {{"ms", ms}}};
    call.plain([&] {
        if (ms == INFINITE) {
            // pause() returns after a signal handler has run, so it is called again.
            for (;;) pause();
        }
        // 1500 ms becomes 1 s and 500000000 ns. An interrupted nanosleep stores the time remaining
        // in `left`, so the loop sleeps only for the rest.
        timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) < 0 && errno == EINTR) {
        }
    });
}
