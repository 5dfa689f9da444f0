// What a file or port handle stands for.
#pragma once

#include <cstdint>

#include "ce/internal/handle_table.h"
#include "ce/types.h"

namespace ce {

// Invariant: `access` is fixed at the open; calls that move bytes in a
// direction the handle was not opened for fail with ERROR_ACCESS_DENIED
// before they reach the device.
class IoObject : public KernelObject {
  public:
    explicit IoObject(DWORD access) : access_(access) {}

    IoObject* as_io_object() noexcept final { return this; }

    DWORD access() const { return access_; }
    virtual DWORD file_type() const = 0;

    // Move up to `size` bytes; `done` counts what moved, also on failure.
    // False with the last error set on failure.
    virtual bool read(void* buffer, DWORD size, DWORD& done) = 0;
    virtual bool write(const void* buffer, DWORD size, DWORD& done) = 0;

    // The length of a file; false with the last error for an object that
    // has none.
    virtual bool length(uint64_t& bytes) = 0;

  private:
    const DWORD access_;
};

}  // namespace ce
