/*
 * Grows a list of copied entry identifiers one at a time and frees them again. append builds the
 * new array and the new byte block in local owners and changes the members only once both exist,
 * so an early return has nothing to undo. clear, which the destructor also runs, takes the blocks
 * out through the array before the array goes.
 */
#include "entry_id_list.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <vector>

#include "ce/invariant_guard.h"

namespace quillon {

namespace {

// A block of `size` bytes, not cleared: every byte of it is copied over.
template <class T>
HRESULT allocate(ULONG size, ce::MapiBuffer<T>& block) {
    void* raw = nullptr;
    HRESULT result = MAPIAllocateBuffer(size, &raw);
    block = ce::MapiBuffer<T>(static_cast<T*>(raw));
    if (result == S_OK && !raw && size > 0) result = MAPI_E_NOT_ENOUGH_MEMORY;
    return result;
}

}  // namespace

HRESULT EntryIdList::append(const SBinary& id) {
    const ce::InvariantGuard checked(*this);
    // Computed in 64 bits, so the product cannot wrap before it is compared with the ULONG limit.
    const uint64_t array_bytes = (static_cast<uint64_t>(count_) + 1) * sizeof(SBinary);
    if (count_ == std::numeric_limits<int32_t>::max() ||
        array_bytes > std::numeric_limits<ULONG>::max())
        return MAPI_E_NOT_ENOUGH_MEMORY;

    ce::MapiBuffer<SBinary> array;
    HRESULT result = allocate(static_cast<ULONG>(array_bytes), array);
    if (result != S_OK) return result;
    ce::MapiBuffer<BYTE> bytes;
    result = allocate(id.cb, bytes);
    if (result != S_OK) return result;

    if (id.cb > 0) std::memcpy(bytes.get(), id.lpb, id.cb);
    // Copies only the size and pointer pairs; the earlier byte blocks stay where they are.
    if (count_ > 0) std::memcpy(array.get(), items_.get(), count_ * sizeof(SBinary));
    array.get()[count_] = SBinary{id.cb, bytes.release()};
    items_ = std::move(array);
    ++count_;
    return S_OK;
}

void EntryIdList::clear() {
    const ce::InvariantGuard checked(*this);
    for (int32_t i = 0; i < count_; ++i) {
        // The local owner frees this block as each pass ends.
        ce::MapiBuffer<BYTE> bytes(items_.get()[i].lpb);
    }
    items_.reset();
    count_ = 0;
}

void EntryIdList::check() const {
    assert(count_ >= 0);
    assert((count_ == 0) == !items_ && "invariant 1: an empty list has no array");
    std::vector<const BYTE*> blocks;
    for (int32_t i = 0; i < count_; ++i) {
        const SBinary& entry = items_.get()[i];
        assert((entry.cb == 0 || entry.lpb) && "invariant 2: each entry has its bytes");
        if (entry.lpb) blocks.push_back(entry.lpb);
    }
    // Sorting puts equal pointers side by side, where adjacent_find sees them.
    std::sort(blocks.begin(), blocks.end());
    assert(std::adjacent_find(blocks.begin(), blocks.end()) == blocks.end() &&
           "invariant 2: no two entries share a block");
}

}  // namespace quillon
