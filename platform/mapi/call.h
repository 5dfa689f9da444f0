// The traced call of this library's functions and methods. What a call's
// work throws becomes its result: a store failure its own code, a want of
// memory MAPI_E_NOT_ENOUGH_MEMORY, anything else MAPI_E_CALL_FAILED; so no
// exception leaves the library.
#pragma once

#include <new>

#include "ce/internal/diag.h"
#include "store/failure.h"

namespace ce::mapi {

struct StoreExceptions : diag::OutOfMemory {
    // Called inside a handler, with the exception in flight.
    static HRESULT hresult() noexcept {
        try {
            throw;
        } catch (const store::Failure& failure) {
            return failure.code();
        } catch (const std::bad_alloc&) {
            return MAPI_E_NOT_ENOUGH_MEMORY;
        } catch (...) {
            return MAPI_E_CALL_FAILED;
        }
    }
};

using Call = diag::BasicCall<StoreExceptions>;

}  // namespace ce::mapi
