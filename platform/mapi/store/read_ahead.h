// What objects numbered one after another hold, read for a run of them by
// one statement while they are asked for in turn (a walk down a folder,
// whose messages were mostly stored one after another): a statement's own
// cost is most of what one object's few rows cost.
#pragma once

#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace ce::mapi::store {

// Invariant: while `snapshot_` is the snapshot a caller reads under,
// `values_[i]` is what that snapshot holds for object `first_ + i`, until
// it is handed out (then empty).
template <class Value>
class ReadAhead {
  public:
    // How many objects one read covers.
    static constexpr int64_t kSpan = 32;

    // What `snapshot` holds for object `id`, when asking for it continues a
    // walk: read for the run from `id` on by `read(first, values)`, which
    // fills values[i] for object first + i (each starts as an empty Value)
    // unless an earlier read holds it. Nothing for an object asked for out
    // of turn, or a second time: the caller reads it alone.
    template <class Read>
    std::optional<Value> take(int64_t id, uint64_t snapshot, Read&& read) {
        assert(snapshot != 0);
        const int64_t last = std::exchange(last_, id);
        if (!holds(id, snapshot)) {
            if (!(id > last && distance(last, id) <= uint64_t{kSpan} && id <= kLastFirst))
                return std::nullopt;
            values_.assign(static_cast<size_t>(kSpan), Value{});
            snapshot_ = 0;  // until the read succeeds
            read(id, values_);
            first_ = id;
            snapshot_ = snapshot;
        }
        std::optional<Value>& value = values_[static_cast<size_t>(id - first_)];
        std::optional<Value> out = std::move(value);
        value.reset();
        return out;
    }

  private:
    // A run may start no later than this, so that its end is a number too
    // (numbers come from entry identifiers, which anyone may make).
    static constexpr int64_t kLastFirst = std::numeric_limits<int64_t>::max() - kSpan;

    // How far `to` lies after `from` (not before it), without overflowing.
    static uint64_t distance(int64_t from, int64_t to) {
        return static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
    }
    bool holds(int64_t id, uint64_t snapshot) const {
        return snapshot_ == snapshot && id >= first_ && distance(first_, id) < uint64_t{kSpan};
    }

    uint64_t snapshot_ = 0;  // 0: nothing held
    int64_t first_ = 0;
    int64_t last_ = 0;
    std::vector<std::optional<Value>> values_;
};

}  // namespace ce::mapi::store
