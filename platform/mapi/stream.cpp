/*
 * Serves one property's bytes through IStream. An opened stream is in one of two states: value_
 * refers to the stored bytes, or staging_ holds the stream's own copy. open() picks the first for
 * an existing value and the second for MAPI_CREATE; the first Write moves over through stage(),
 * and commit() hands the copy to the store and may lead back to stored bytes. The IStream calls
 * hold lock_ around these helpers, which take no lock themselves.
 */
#include "stream.h"

#include <algorithm>
#include <cstring>

#include "ce/com_ptr.h"

namespace ce::mapi {

Stream::Stream(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key, ULONG tag,
               bool writable)
    : file_(std::move(file)), key_(key), tag_(tag), writable_(writable) {}

Stream::~Stream() {
    // A release keeps what was written; a failure here has no one to be
    // reported to, and the property keeps its previous value.
    if (!dirty_) return;
    // Destructors are noexcept by default, so an exception escaping from commit() would end the
    // process.
    try {
        commit();
    } catch (...) {
    }
}

HRESULT Stream::open(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key, ULONG tag,
                     ULONG flags, IStream** stream) {
    if (flags & ~(MAPI_MODIFY | MAPI_CREATE | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
    if (!store::is_bytes_type(PROP_TYPE(tag)) || store::is_computed(key.kind, tag))
        return MAPI_E_NO_SUPPORT;
    bool create = flags & MAPI_CREATE;
    bool writable = create || (flags & MAPI_MODIFY);
    ComPtr<Stream> opened = ComPtr<Stream>::adopt(new Stream(file, key, tag, writable));
    if (create) {
        if (!file->exists(key)) return MAPI_E_OBJECT_DELETED;
        opened->staging_ = std::make_unique<store::StagingFile>(file->path());
        // Set only once staging_ exists: the destructor commits a dirty stream, and commit() uses
        // staging_ without a check.
        opened->dirty_ = true;
    } else {
        opened->value_ = file->find_value(key, tag);
        if (!opened->value_) return MAPI_E_NOT_FOUND;
    }
    *stream = opened.release();
    return S_OK;
}

uint64_t Stream::size() const {
    if (staging_) return staging_->size();
    return value_ ? value_->size : 0;
}

void Stream::stage() {
    if (staging_) return;
    // The copy is built in a local and becomes staging_ only when complete, so a failed read
    // leaves the stream on its stored value.
    auto staging = std::make_unique<store::StagingFile>(file_->path());
    std::string piece;
    uint64_t offset = 0;
    for (int64_t seq = 0; offset < value_->size; ++seq) {
        // An empty piece would leave offset where it is and the loop would never end, so it counts
        // as a failure too.
        if (!file_->read_chunk(*value_, seq, piece) || piece.empty())
            store::fail(MAPI_E_OBJECT_DELETED, "the value changed while the stream was open");
        staging->write_at(offset, piece.data(), piece.size());
        offset += piece.size();
    }
    staging_ = std::move(staging);
    value_.reset();
    piece_.clear();
    piece_seq_ = -1;
}

// A value kept in a file of its own may be the staging file itself: it is
// read from there, and later writes stage it anew.
void Stream::commit() {
    staging_->write_out();
    std::optional<store::ValueRef> kept =
        file_->set_value_from_file(key_, tag_, staging_->file(), staging_->size());
    // Cleared only after the store took the value: if that throws, a later Commit or the release
    // tries again.
    dirty_ = false;
    // Without a returned reference, staging_ stays and further reads and writes go on in it.
    if (kept) {
        staging_.reset();
        value_ = std::move(kept);
        piece_seq_ = -1;
    }
}

size_t Stream::read_stored(void* buffer, size_t size) {
    size_t done = 0;
    while (done < size && position_ < value_->size) {
        // With chunks of 100 bytes, say, position 250 is offset 50 of chunk 2; a read of 120 bytes
        // takes 50 there and 70 from chunk 3, which then stays in piece_ for the next read.
        auto seq = static_cast<int64_t>(position_ / store::kChunkSize);
        if (seq != piece_seq_) {
            if (!file_->read_chunk(*value_, seq, piece_))
                store::fail(STG_E_READFAULT,
                            "the value was replaced or deleted while the stream was open");
            piece_seq_ = seq;
        }
        size_t offset = static_cast<size_t>(position_ % store::kChunkSize);
        // A chunk shorter than the value's size calls for would make n zero, and the loop endless,
        // or wrap the subtraction below.
        if (offset >= piece_.size()) store::fail(STG_E_READFAULT, "a stored value is incomplete");
        size_t n = std::min(size - done, piece_.size() - offset);
        std::memcpy(static_cast<char*>(buffer) + done, piece_.data() + offset, n);
        done += n;
        position_ += n;
    }
    return done;
}

HRESULT Stream::Read(void* buffer, ULONG size, ULONG* read) {
    Call call{"IStream::Read", {{"size", size}}};
    if (read) *read = 0;
    return call.hresult([&] {
        if (!buffer && size) return MAPI_E_INVALID_PARAMETER;
        std::lock_guard guard(lock_);
        size_t done = 0;
        if (staging_) {
            staging_->write_out();
            done = staging_->read_at(position_, buffer, size);
            position_ += done;
        } else if (value_) {
            done = read_stored(buffer, size);
        }
        if (read) *read = static_cast<ULONG>(done);
        call.note({"read", static_cast<uint64_t>(done)});
        return S_OK;
    });
}

HRESULT Stream::Write(const void* buffer, ULONG size, ULONG* written) {
    Call call{"IStream::Write", {{"size", size}}};
    if (written) *written = 0;
    return call.hresult([&] {
        if (!buffer && size) return MAPI_E_INVALID_PARAMETER;
        if (!writable_) return MAPI_E_NO_ACCESS;
        std::lock_guard guard(lock_);
        // A write of zero bytes also stages the value and marks the stream dirty.
        stage();
        staging_->write_at(position_, buffer, size);
        position_ += size;
        dirty_ = true;
        if (written) *written = size;
        return S_OK;
    });
}

HRESULT Stream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    Call call{"IStream::Seek", {{"move", move.QuadPart}, {"origin", origin}}};
    return call.hresult([&] {
        std::lock_guard guard(lock_);
        int64_t base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<int64_t>(position_);
                break;
            case STREAM_SEEK_END:
                base = static_cast<int64_t>(size());
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        // Checked before adding, since base + move could overflow while, with a base of zero or
        // more, these bounds cannot. From position 10 a move of -10 gives 0 and -11 is refused; a
        // target past the end is accepted.
        if (move.QuadPart < -base || move.QuadPart > INT64_MAX - base) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint64_t>(base + move.QuadPart);
        if (position) position->QuadPart = position_;
        return S_OK;
    });
}

HRESULT Stream::Commit(DWORD flags) {
    Call call{"IStream::Commit", {{"flags", flags}}};
    return call.hresult([&] {
        std::lock_guard guard(lock_);
        if (dirty_) commit();
        return S_OK;
    });
}

}  // namespace ce::mapi
