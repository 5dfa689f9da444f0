// What keeps every export's promise to the host application: no exception
// leaves the library, a failure gives the export's fixed value, and a text
// result is always a new BSTR.
#pragma once

#include "ce/invariant_guard.h"
#include "globals.h"
#include "text.h"

namespace quillon {

// Runs `body` on the library's state; `fallback` when the state is missing
// (its creation failed at load) or when anything is thrown. The state's
// invariants are checked where the body begins and ends.
template <class Body>
int32_t guarded(int32_t fallback, Body&& body) noexcept {
    try {
        Globals* g = globals();
        if (!g) return fallback;
        const ce::InvariantGuard checked(*g);
        return body(*g);
    } catch (...) {
        return fallback;
    }
}

// The same for a text result: the body's text, or the empty text.
template <class Body>
BSTR guarded_text(Body&& body) noexcept {
    try {
        Globals* g = globals();
        if (!g) return empty_text();
        const ce::InvariantGuard checked(*g);
        return hand_out(body(*g));
    } catch (...) {
        return empty_text();
    }
}

}  // namespace quillon
