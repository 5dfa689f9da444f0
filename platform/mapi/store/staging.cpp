#include "store/staging.h"

#include <cassert>

#include "store/failure.h"
#include "store/schema.h"

namespace ce::mapi::store {

StagingFile::StagingFile(const std::string& store_path) {
    const std::filesystem::path parent = host::fs_path(store_path).parent_path();
    // A bare name such as "a.db" has an empty parent: the current folder.
    file_ = host::unnamed_file(parent.empty() ? std::string(".") : host::utf8_of(parent));
}

// Bytes that follow one another gather up to this many before they go to
// the file: a stream written 4 KB at a time costs a system call per 256 KB.
constexpr size_t kGatherBytes = 256 * 1024;

// A value large enough for a file of its own is made durable when it is
// committed; its bytes are sent on to the disk in steps of this many while
// the stream is still written, so that the commit waits only for the last.
constexpr uint64_t kWritebackStep = 8 * 1024 * 1024;

void StagingFile::wrote_up_to(uint64_t end) {
    if (end < kFileValueSize || end < written_back_ + kWritebackStep) return;
    host::start_writeback(file_, written_back_, end - written_back_);
    written_back_ = end;
}

const host::File& StagingFile::file() const {
    assert(gathered_.empty());  // invariant 1
    return file_;
}

void StagingFile::write_at(uint64_t offset, const void* bytes, size_t count) {
    if (offset != gathered_at_ + gathered_.size() || gathered_.size() + count > kGatherBytes) {
        write_out();
        gathered_at_ = offset;
    }
    if (count >= kGatherBytes) {
        file_.write_at(offset, bytes, count, "cannot stage stream bytes");
        gathered_at_ = offset + count;
        wrote_up_to(offset + count);
    } else {
        if (gathered_.capacity() < kGatherBytes) gathered_.reserve(kGatherBytes);
        gathered_.append(static_cast<const char*>(bytes), count);
    }
    if (offset + count > size_) size_ = offset + count;
}

void StagingFile::write_out() {
    if (gathered_.empty()) return;
    const uint64_t at = gathered_at_;
    gathered_at_ += gathered_.size();
    try {
        file_.write_at(at, gathered_.data(), gathered_.size(), "cannot stage stream bytes");
    } catch (...) {
        gathered_.clear();
        throw;
    }
    gathered_.clear();
    wrote_up_to(gathered_at_);
}

size_t StagingFile::read_at(uint64_t offset, void* bytes, size_t count) const {
    assert(gathered_.empty());  // invariant 1
    if (offset >= size_) return 0;
    if (count > size_ - offset) count = static_cast<size_t>(size_ - offset);
    const std::optional<size_t> got = file_.read_at(offset, bytes, count);
    if (got != count) fail(MAPI_E_DISK_ERROR, "cannot read staged stream bytes");
    return count;
}

}  // namespace ce::mapi::store
