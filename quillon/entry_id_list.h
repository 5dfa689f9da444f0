// The counted list of entry identifiers behind FolderList and MessageList.
#pragma once

#include <cstdint>

#include "ce/mapi.h"
#include "ce/mapi_buffer.h"

namespace quillon {

// Invariants (check() asserts 1 and 2 as far as the list's own state shows
// them; a MAPI block does not tell its size, so "no spare room" and "a
// copy" are kept by append alone; 3 compares two states and is the tests'):
// 1. The array holds exactly count entries (no spare room) and is one
//    MAPIAllocateBuffer block; an empty list has no array.
// 2. Each entry's bytes are a block of their own, a copy made at append:
//    nothing points into a row set or into another list.
// 3. A failed append leaves count, the array and every entry as they were.
class EntryIdList {
  public:
    EntryIdList() = default;
    EntryIdList(const EntryIdList&) = delete;
    EntryIdList& operator=(const EntryIdList&) = delete;
    ~EntryIdList() { clear(); }

    // Copies the identifier into a new last entry. The array grows by one
    // entry, its earlier entries copied over. Returns the allocation's result.
    HRESULT append(const SBinary& id);
    // Frees every entry's bytes, then the array.
    void clear();

    int32_t count() const { return count_; }
    // The entry at a 1-based position, or null outside 1..count.
    const SBinary* at(int32_t position) const {
        return position >= 1 && position <= count_ ? &items_.get()[position - 1] : nullptr;
    }

    // Asserts invariants 1 and 2; run by append and clear (ce/invariant_guard.h).
    void check() const;

  private:
    int32_t count_ = 0;
    ce::MapiBuffer<SBinary> items_;
};

}  // namespace quillon
