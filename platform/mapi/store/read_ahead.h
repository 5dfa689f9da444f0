// What objects numbered one after another hold, read for a run of them by
// one statement while they are asked for in turn (a walk down a folder,
// whose messages were mostly stored one after another): a statement's own
// cost is most of what one object's few rows cost.
//
// A run is only worth reading while its snapshot lasts: a walk that changes
// each message it reads (marks it read, say) starts a new snapshot at every
// step and would throw all but one object of every run away. So runs start
// at one object and double, up to kSpan, each time a run is used up under
// its own snapshot; a run that a new snapshot cut short makes the next one
// start again at one.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace ce::mapi::store {

// Invariants:
// 1. While `snapshot_` is the snapshot a caller reads under, `values_[i]` is
//    what that snapshot holds for object `first_ + i`, until it is handed
//    out (then empty).
// 2. 1 <= next_span_ <= kSpan, and values_ holds at most kSpan objects.
template <class Value>
class ReadAhead {
  public:
    // The longest run one read covers, and how far after the object asked
    // for last the next may lie and still continue the walk.
    static constexpr int64_t kSpan = 32;

    // What `snapshot` holds for object `id`, when asking for it continues a
    // walk: read for the run from `id` on by `read(first, values)`, which
    // fills values[i] for object first + i (each starts as an empty Value)
    // unless an earlier read holds it. Nothing for an object asked for out
    // of turn, or a second time: the caller reads it alone.
    template <class Read>
    std::optional<Value> take(int64_t id, uint64_t snapshot, Read&& read) {
        assert(snapshot != 0);
        assert(next_span_ >= 1 && next_span_ <= kSpan && values_.size() <= size_t{kSpan});
        const int64_t last = std::exchange(last_, id);
        if (!holds(id, snapshot)) {
            if (!(id > last && distance(last, id) <= uint64_t{kSpan} && id <= kLastFirst))
                return std::nullopt;
            const bool cut_short = snapshot_ != 0 && snapshot_ != snapshot;
            const int64_t span = cut_short ? 1 : next_span_;
            next_span_ = std::min(span * 2, kSpan);
            values_.assign(static_cast<size_t>(span), Value{});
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
        return snapshot_ == snapshot && id >= first_ && distance(first_, id) < values_.size();
    }

    uint64_t snapshot_ = 0;  // 0: nothing held
    int64_t first_ = 0;
    int64_t last_ = 0;
    int64_t next_span_ = 1;  // the length of the next run, unless cut short
    std::vector<std::optional<Value>> values_;
};

}  // namespace ce::mapi::store
