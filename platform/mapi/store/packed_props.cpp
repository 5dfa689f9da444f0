/*
 * Turns a list of properties into one string and back. pack writes the tags and values that
 * PackedReader::next reads and checks one at a time, and unpack collects them into a list. The
 * other functions keep a list in the strictly ascending identifier order that pack asserts and
 * next enforces, so a list of unknown order goes through order_props before put_prop or pack.
 */
#include "store/packed_props.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <limits>

#include "store/failure.h"

namespace ce::mapi::store {
namespace {

constexpr size_t kTagSize = 4;
constexpr size_t kNumberSize = 8;
constexpr size_t kCountSize = 4;

// Writes the low `bytes` bytes, lowest first: 0x1234 in 4 bytes is 34 12 00 00. Higher bits are
// dropped silently, so the caller checks the range.
void put_le(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

uint64_t get_le(std::string_view in, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
    return value;
}

[[noreturn]] void corrupt() {
    fail(MAPI_E_CORRUPT_DATA, "packed properties are damaged");
}

// Comparing with >= makes a repeated identifier count as out of order too.
[[maybe_unused]] bool in_order(std::span<const Prop> props) {
    return std::adjacent_find(props.begin(), props.end(), [](const Prop& a, const Prop& b) {
               return PROP_ID(a.tag) >= PROP_ID(b.tag);
           }) == props.end();
}

}  // namespace

bool PackedReader::next(PropView& prop) {
    if (rest_.empty()) return false;
    // Takes `bytes` off the front, or fails when fewer are left.
    auto take = [&](size_t bytes) {
        // Checked before each cut, so a count read from the packed value cannot reach past its
        // end.
        if (rest_.size() < bytes) corrupt();
        const std::string_view taken = rest_.substr(0, bytes);
        rest_.remove_prefix(bytes);
        return taken;
    };
    const auto tag = static_cast<ULONG>(get_le(take(kTagSize), kTagSize));
    // last_id_ starts at 0, so identifier 0 is refused along with repeated and descending ones.
    if (!is_kept_type(PROP_TYPE(tag)) || PROP_ID(tag) <= last_id_) corrupt();
    last_id_ = PROP_ID(tag);
    prop.tag = tag;
    if (is_bytes_type(PROP_TYPE(tag))) {
        // Both value fields are set for either type, since unpack reuses one PropView and would
        // otherwise carry over the previous property's value.
        prop.number = 0;
        prop.bytes = take(static_cast<size_t>(get_le(take(kCountSize), kCountSize)));
    } else {
        prop.number = static_cast<int64_t>(get_le(take(kNumberSize), kNumberSize));
        prop.bytes = {};
    }
    return true;
}

std::string pack(std::span<const Prop> props) {
    assert(in_order(props));
    size_t size = 0;
    for (const Prop& prop : props)
        size += kTagSize +
                (is_bytes_type(PROP_TYPE(prop.tag)) ? kCountSize + prop.bytes.size() : kNumberSize);
    std::string packed;
    packed.reserve(size);
    for (const Prop& prop : props) {
        put_le(packed, prop.tag, kTagSize);
        if (is_bytes_type(PROP_TYPE(prop.tag))) {
            // The count has only 4 bytes: a size of 4294967296 would be written as 0 and the bytes
            // after it read as further properties.
            if (prop.bytes.size() > std::numeric_limits<uint32_t>::max())
                fail(MAPI_E_CALL_FAILED, "a property is too large to pack");
            put_le(packed, prop.bytes.size(), kCountSize);
            packed += prop.bytes;
        } else {
            put_le(packed, static_cast<uint64_t>(prop.number), kNumberSize);
        }
    }
    return packed;
}

std::vector<Prop> unpack(std::string_view packed) {
    std::vector<Prop> props;
    PackedReader reader(packed);
    for (PropView prop; reader.next(prop);)
        props.push_back(Prop{prop.tag, prop.number, std::string(prop.bytes)});
    return props;
}

void put_prop(std::vector<Prop>& props, Prop prop) {
    // The binary search needs `props` in order. Only identifiers are compared, so a value of
    // another type replaces the old one together with its tag.
    auto at = std::lower_bound(props.begin(), props.end(), PROP_ID(prop.tag),
                               [](const Prop& p, ULONG id) { return PROP_ID(p.tag) < id; });
    if (at != props.end() && PROP_ID(at->tag) == PROP_ID(prop.tag))
        *at = std::move(prop);
    else
        props.insert(at, std::move(prop));
}

void order_props(std::vector<Prop>& props) {
    const auto by_id = [](const Prop& a, const Prop& b) { return PROP_ID(a.tag) < PROP_ID(b.tag); };
    // The sort must be stable, or "later" would lose its meaning among equal identifiers: 30a, 10,
    // 30b becomes 10, 30a, 30b, and then 10, 30b is kept.
    std::stable_sort(props.begin(), props.end(), by_id);
    // Of each run of one identifier, the last value stays.
    auto kept = props.begin();
    for (auto it = props.begin(); it != props.end(); ++it) {
        if (std::next(it) != props.end() && PROP_ID(std::next(it)->tag) == PROP_ID(it->tag))
            continue;
        // Skips moving an element onto itself, which could lose its string.
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    props.erase(kept, props.end());
}

bool remove_prop(std::vector<Prop>& props, ULONG tag) {
    auto at = std::find_if(props.begin(), props.end(),
                           [&](const Prop& p) { return PROP_ID(p.tag) == PROP_ID(tag); });
    if (at == props.end()) return false;
    props.erase(at);
    return true;
}

}  // namespace ce::mapi::store
