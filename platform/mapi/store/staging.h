// Where a stream keeps what was written to it until it is committed: an
// unnamed file beside the store file, so that a value of any size passes
// with a fixed amount of memory and nothing is left behind if the process
// dies. (SQLite cannot grow a blob in place, and a value becomes visible only
// on commit, so the bytes wait here.)
#pragma once

#include <cstdint>
#include <string>

#include "store/host_files.h"

namespace ce::mapi::store {

class StagingFile {
  public:
    // A new, empty file in the folder of `store_path`. Throws Failure.
    explicit StagingFile(const std::string& store_path);
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    // Writes may be gathered in memory: the file and reads take only what
    // write_out has written out (invariant 1).
    const host::File& file() const;
    uint64_t size() const { return size_; }
    // Throws Failure(MAPI_E_DISK_ERROR or MAPI_E_NOT_ENOUGH_DISK), here or,
    // for bytes it gathers, in write_out.
    void write_at(uint64_t offset, const void* bytes, size_t count);
    // Puts what is gathered in the file. Throws Failure as write_at does;
    // bytes that failed are not tried again, and reading them fails.
    void write_out();
    // Reads up to count bytes; returns how many.
    size_t read_at(uint64_t offset, void* bytes, size_t count) const;

  private:
    // Sends what lies below `end` on to the disk, in steps (staging.cpp).
    void wrote_up_to(uint64_t end);

    // Invariants:
    //  1. Nothing is gathered when the file is handed out or read.
    //  2. `size_` counts the gathered bytes too; they belong at
    //     `gathered_at_`, over what the file holds there.
    host::File file_;
    uint64_t size_ = 0;
    std::string gathered_;
    uint64_t gathered_at_ = 0;
    // Bytes below it were sent on to the disk.
    uint64_t written_back_ = 0;
};

}  // namespace ce::mapi::store
