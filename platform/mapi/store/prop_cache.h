// The properties of one object as read in one query, to answer several
// lookups.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "store/prop.h"
#include "store/recycled_blocks.h"

namespace ce::mapi::store {

// A value kept in its property's row is held; a larger one is only noted
// (`complete` false) and read when asked for. Offsets and sizes are 32-bit,
// which keeps an entry at 24 bytes: a cache of more than 4 GB of values
// fails as a want of memory.
struct CachedProp {
    ULONG tag;
    // Where the value's bytes sit in the cache's bytes.
    uint32_t offset;
    uint32_t size;
    bool complete;
    int64_t number;
};

// The values' bytes sit one after another in one block, so that an object
// read costs one allocation for its texts, not one a text; both blocks are
// recycled, as a walk holds a run of objects' caches at once. Invariant:
// every entry's bytes lie within `bytes_`.
class PropCache {
  public:
    // Room for `props` properties, and for `bytes` of values once the first
    // is added: an object without texts costs no block for them.
    void reserve(size_t props, size_t bytes) {
        props_.reserve(props);
        bytes_room_ = bytes;
    }
    void clear() {
        props_.clear();
        bytes_.clear();
    }

    void add_number(ULONG tag, int64_t number) { props_.push_back({tag, 0, 0, true, number}); }
    void add_bytes(ULONG tag, std::string_view bytes) {
        const size_t at = bytes_.size();
        if (at + bytes.size() > UINT32_MAX) throw std::bad_alloc();
        if (at == 0) bytes_.reserve(std::max(bytes_room_, bytes.size()));
        props_.push_back(
            {tag, static_cast<uint32_t>(at), static_cast<uint32_t>(bytes.size()), true, 0});
        bytes_.resize(at + bytes.size());
        if (!bytes.empty()) std::memcpy(bytes_.data() + at, bytes.data(), bytes.size());
    }
    void add_large(ULONG tag) { props_.push_back({tag, 0, 0, false, 0}); }

    std::span<const CachedProp> props() const { return props_; }
    std::string_view bytes_of(const CachedProp& prop) const {
        assert(size_t{prop.offset} + prop.size <= bytes_.size());
        return std::string_view(bytes_.data() + prop.offset, prop.size);
    }

  private:
    std::vector<CachedProp, recycled::Allocator<CachedProp>> props_;
    std::vector<char, recycled::Allocator<char>> bytes_;
    size_t bytes_room_ = 0;
};

}  // namespace ce::mapi::store
