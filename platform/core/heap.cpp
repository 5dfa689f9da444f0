/*
 * Serves LocalAlloc and LocalFree straight from the C heap, so a block's handle is its address.
 */
#include "ce/heap.h"

#include <cstdlib>

#include "ce/errors.h"
#include "ce/internal/diag.h"
#include "ce/internal/trace_handle.h"

extern "C" HLOCAL WINAPI LocalAlloc(UINT flags, UINT bytes) {
    ce::diag::Call call{"LocalAlloc", {{"flags", ce::diag::Hex{flags}}, {"bytes", bytes}}};
    return call.value<HLOCAL>(nullptr, [&]() -> HLOCAL {
        // LMEM_ZEROINIT is the only flag accepted; another bit fails the call before anything is
        // allocated.
        if (flags & ~LMEM_ZEROINIT) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // A block of 0 bytes is still a block of its own.
        const size_t size = bytes ? bytes : 1;
        void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
        if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return block;
    });
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL block) {
    ce::diag::Call call{"LocalFree", {ce::handle_field("block", block)}};
    call.plain([&] { std::free(block); });
    // NULL is the success result, and freeing a NULL block does nothing.
    return nullptr;
}
