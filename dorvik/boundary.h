// What keeps every export's promise to the host application: no exception
// leaves the library, and a failure gives the export's fixed value.
#pragma once

namespace dorvik {

template <class T, class Body>
T guarded(T fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

}  // namespace dorvik
