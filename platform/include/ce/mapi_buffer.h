// A block of MAPIAllocateBuffer, freed with MAPIFreeBuffer.
#pragma once

#include "ce/mapi.h"
#include "ce/unique_resource.h"

namespace ce {

template <class T>
struct MapiBufferTraits {
    static T* empty() noexcept { return nullptr; }
    static void release(T* block) noexcept { MAPIFreeBuffer(block); }
};
template <class T>
using MapiBuffer = UniqueResource<MapiBufferTraits<T>>;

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
