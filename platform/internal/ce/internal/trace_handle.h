// How the trace writes a handle: in hex, as CreateFileW's result reads.
#pragma once

#include <cstdint>

#include "ce/internal/diag.h"

namespace ce {

inline diag::Field handle_field(const char* key, HANDLE handle) {
    return {key, diag::Hex{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle))}};
}

}  // namespace ce
