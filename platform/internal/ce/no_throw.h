// Keeps exceptions inside the layer: no exception crosses a C function of
// the platform's API.
#pragma once

#include "ce/errors.h"

namespace ce {

// Runs `body`; an exception, which the layer's code raises only when memory
// runs out, becomes `failed` with ERROR_NOT_ENOUGH_MEMORY as the last error.
template <class T, class Body>
T without_exceptions(T failed, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failed;
    }
}

}  // namespace ce
