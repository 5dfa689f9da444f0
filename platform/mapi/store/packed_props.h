// An object's properties packed into one value, for objects that are
// written whole and read whole: a recipient is one row of its message's
// recipient table, so its properties sit in that row instead of one row of
// the property table each.
//
// A packed value is the properties one after another in ascending order of
// identifier, each identifier once: the tag (4 bytes), then a number's
// value (8 bytes) or a string's or binary's byte count (4 bytes) and its
// bytes. Every count is little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/prop.h"

namespace ce::mapi::store {

// Reads a packed value's properties in order. A value that breaks the
// format (cut short, a type the store does not keep, identifiers out of
// order) fails with MAPI_E_CORRUPT_DATA: the file it came from may be
// damaged or hostile.
class PackedReader {
  public:
    explicit PackedReader(std::string_view packed) : rest_(packed) {}
    // The next property, viewing its bytes in the packed value; false after
    // the last.
    bool next(PropView& prop);

  private:
    std::string_view rest_;
    ULONG last_id_ = 0;
};

// Packs `props`, which are in ascending order of identifier.
std::string pack(std::span<const Prop> props);
std::vector<Prop> unpack(std::string_view packed);

// Puts `prop` into `props` (in ascending order of identifier), replacing
// the value of its identifier.
void put_prop(std::vector<Prop>& props, Prop prop);
// Puts `props`, given in any order, into ascending order of identifier; a
// later value of an identifier replaces an earlier one, as put_prop would.
void order_props(std::vector<Prop>& props);
// Removes the value of `tag`'s identifier; false when there is none.
bool remove_prop(std::vector<Prop>& props, ULONG tag);

}  // namespace ce::mapi::store
