// A file descriptor owned by one holder and closed with it.
#pragma once

#include <unistd.h>

#include "ce/internal/unique_fd.h"

namespace mailstore {

class UniqueFd : public ce::UniqueFd {
  public:
    using UniqueResource::UniqueResource;

    // Closes now; returns close()'s result (0 when nothing was open), which
    // tells whether the last writes reached the file.
    int close() { return *this ? ::close(release()) : 0; }
};

}  // namespace mailstore
