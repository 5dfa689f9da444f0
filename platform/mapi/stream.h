// IStream over a string or binary property (OpenProperty).
//
// Reading takes the stored bytes piece by piece (one piece of the store,
// kChunkSize bytes, held at a time). Writing goes to a staging file; the
// value is replaced by what was written, in one transaction, when the
// stream is committed and again when it is released with uncommitted
// writes. A stream opened with MAPI_CREATE starts empty and sets the
// property even when nothing is written.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "object.h"
#include "store/staging.h"
#include "store/store_file.h"

namespace ce::mapi {

class Stream final : public ComObject<IStream> {
  public:
    // Opens the property `tag` of an object; `flags` as OpenProperty's.
    static HRESULT open(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key,
                        ULONG tag, ULONG flags, IStream** stream);

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override {
        return unsupported("IStream::SetSize");
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return unsupported("IStream::CopyTo");
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return unsupported("IStream::Revert"); }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return unsupported("IStream::LockRegion");
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return unsupported("IStream::UnlockRegion");
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override {
        return unsupported("IStream::Stat");
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return unsupported("IStream::Clone"); }

  private:
    Stream(std::shared_ptr<store::StoreFile> file, const store::ObjectKey& key, ULONG tag,
           bool writable);
    ~Stream() override;

    uint64_t size() const;
    // Moves the current value into the staging file before the first write.
    void stage();
    void commit();
    size_t read_stored(void* buffer, size_t size);

    std::mutex lock_;
    std::shared_ptr<store::StoreFile> file_;
    store::ObjectKey key_;
    ULONG tag_;
    bool writable_;
    // The stored value being read; absent once staged or for a new value.
    std::optional<store::ValueRef> value_;
    std::string piece_;
    int64_t piece_seq_ = -1;
    // What was written; `dirty_` while the store does not hold it yet.
    std::unique_ptr<store::StagingFile> staging_;
    bool dirty_ = false;
    uint64_t position_ = 0;
};

}  // namespace ce::mapi
