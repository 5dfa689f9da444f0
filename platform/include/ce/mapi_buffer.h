// A block of MAPIAllocateBuffer, freed with MAPIFreeBuffer.
#pragma once

#include <utility>

#include "ce/mapi.h"

namespace ce {

template <class T>
class MapiBuffer {
public:
    MapiBuffer() = default;
    explicit MapiBuffer(T* block) : block_(block) {}
    MapiBuffer(const MapiBuffer&) = delete;
    MapiBuffer& operator=(const MapiBuffer&) = delete;
    MapiBuffer(MapiBuffer&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    MapiBuffer& operator=(MapiBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    ~MapiBuffer() { reset(); }

    void reset() {
        if (T* block = std::exchange(block_, nullptr)) MAPIFreeBuffer(block);
    }
    T* release() { return std::exchange(block_, nullptr); }
    // For out-parameters.
    T** put() {
        reset();
        return &block_;
    }
    T* get() const { return block_; }
    T* operator->() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }

private:
    T* block_ = nullptr;
};

// Allocates a zero-filled block of `size` bytes; empty on failure, with the
// allocation's result in `result`.
template <class T>
MapiBuffer<T> allocate_mapi(ULONG size, HRESULT& result) {
    void* block = nullptr;
    result = MAPIAllocateBuffer(size, &block);
    if (result != S_OK || !block) {
        if (result == S_OK) result = MAPI_E_NOT_ENOUGH_MEMORY;
        return {};
    }
    auto* bytes = static_cast<unsigned char*>(block);
    for (ULONG i = 0; i < size; ++i) bytes[i] = 0;
    return MapiBuffer<T>(static_cast<T*>(block));
}

}  // namespace ce
