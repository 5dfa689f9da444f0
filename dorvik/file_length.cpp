#include "file_length.h"

#include "ce/files.h"
#include "ce/unique_handle.h"

namespace dorvik {

// Opened for reading and writing without sharing: a file that is read-only,
// or open anywhere else, gives -1 like a missing one. A failed open leaves
// the invalid handle, whose size query gives 0xFFFFFFFF, that is -1.
int32_t file_length(const WCHAR* path) {
    const ce::UniqueHandle file{
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    return static_cast<int32_t>(GetFileSize(file.get(), nullptr));
}

}  // namespace dorvik
