// A Linux file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include "ce/unique_resource.h"

namespace ce {

struct FdTraits {
    static int empty() noexcept { return -1; }
    static bool holds(int fd) noexcept { return fd >= 0; }
    static void release(int fd) noexcept { ::close(fd); }
};
using UniqueFd = UniqueResource<FdTraits>;

}  // namespace ce
