// The properties of one object as read in one query, to answer several
// lookups.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/prop.h"

namespace ce::mapi::store {

// A value kept in its property's row is held; a larger one is only noted
// (`complete` false) and read when asked for.
struct CachedProp {
    ULONG tag;
    int64_t number;
    // Where the value's bytes sit in the cache's bytes.
    size_t offset;
    size_t size;
    bool complete;
};

// The values' bytes sit one after another in one string, so that an object
// read costs one allocation for its texts, not one a text. Invariant: every
// entry's bytes lie within `bytes_`.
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

    void add_number(ULONG tag, int64_t number) { props_.push_back({tag, number, 0, 0, true}); }
    void add_bytes(ULONG tag, std::string_view bytes) {
        if (bytes_.empty()) bytes_.reserve(std::max(bytes_room_, bytes.size()));
        props_.push_back({tag, 0, bytes_.size(), bytes.size(), true});
        bytes_.append(bytes);
    }
    void add_large(ULONG tag) { props_.push_back({tag, 0, 0, 0, false}); }

    const std::vector<CachedProp>& props() const { return props_; }
    std::string_view bytes_of(const CachedProp& prop) const {
        assert(prop.offset + prop.size <= bytes_.size());
        return std::string_view(bytes_).substr(prop.offset, prop.size);
    }

  private:
    std::vector<CachedProp> props_;
    std::string bytes_;
    size_t bytes_room_ = 0;
};

}  // namespace ce::mapi::store
