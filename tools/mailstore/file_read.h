// Reading a file's bytes at an offset, straight from its descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mailstore {

// Up to `count` bytes of the open file `fd` from `offset`, fewer only at
// its end; nothing when it cannot be read. The file's position is left as
// it is.
std::optional<std::string> read_at(int fd, uint64_t offset, size_t count);

}  // namespace mailstore
