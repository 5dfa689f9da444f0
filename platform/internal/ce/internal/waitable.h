// Objects that WaitForSingleObject can wait on.
#pragma once

#include "ce/types.h"

namespace ce {

class Waitable {
  public:
    virtual ~Waitable() = default;
    // WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED with the
    // last error set. `ms` may be INFINITE.
    virtual DWORD wait(DWORD ms) = 0;
};

}  // namespace ce
