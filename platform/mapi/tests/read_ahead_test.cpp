// Runs read ahead for a walk: as long as their snapshot lasts they grow, and
// a walk that starts a new snapshot at every step reads one object a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "store/read_ahead.h"

namespace {

using Ahead = ce::mapi::store::ReadAhead<int64_t>;

// Walks objects first .. first + count - 1 in turn, the snapshot given by
// `snapshot_at(step)`; gives the length of each run read and checks that
// every object comes back with its own value.
template <class SnapshotAt>
std::vector<size_t> walk(Ahead& ahead, int64_t first, int count, SnapshotAt snapshot_at) {
    std::vector<size_t> runs;
    for (int step = 0; step < count; ++step) {
        const int64_t id = first + step;
        const std::optional<int64_t> value =
            ahead.take(id, snapshot_at(step), [&](int64_t from, auto& values) {
                runs.push_back(values.size());
                for (size_t i = 0; i < values.size(); ++i)
                    values[i] = from + static_cast<int64_t>(i);
            });
        EXPECT_EQ(value, std::optional<int64_t>(id)) << "object " << id;
    }
    return runs;
}

TEST(ReadAhead, RunsDoubleWhileTheirSnapshotLasts) {
    Ahead ahead;
    // The walk starts at the object after the one opened first, alone.
    ASSERT_FALSE(ahead.take(100, 7, [](int64_t, auto&) { FAIL() << "read out of turn"; }));
    const std::vector<size_t> runs = walk(ahead, 101, 150, [](int) { return 7; });
    EXPECT_EQ(runs, (std::vector<size_t>{1, 2, 4, 8, 16, 32, 32, 32, 32}));
}

TEST(ReadAhead, AWalkThatChangesEveryStepReadsOneObjectATime) {
    Ahead ahead;
    ahead.take(0, 1, [](int64_t, auto&) {});
    // Grown first, then every step under a snapshot of its own.
    std::vector<size_t> runs = walk(ahead, 1, 31, [](int) { return 1; });
    ASSERT_EQ(runs.back(), 16u);
    runs = walk(ahead, 32, 40, [](int step) { return uint64_t(2 + step); });
    EXPECT_EQ(runs, std::vector<size_t>(40, 1));
    // Once the snapshot stays, the runs grow again.
    runs = walk(ahead, 72, 7, [](int) { return 100; });
    EXPECT_EQ(runs, (std::vector<size_t>{1, 2, 4}));
}

TEST(ReadAhead, AnObjectAskedForAgainOrOutOfTurnIsReadAlone) {
    Ahead ahead;
    int reads = 0;
    auto read = [&](int64_t from, auto& values) {
        ++reads;
        for (size_t i = 0; i < values.size(); ++i) values[i] = from + static_cast<int64_t>(i);
    };
    ahead.take(10, 1, read);
    ASSERT_EQ(ahead.take(11, 1, read), std::optional<int64_t>(11));
    ASSERT_EQ(ahead.take(12, 1, read), std::optional<int64_t>(12));
    EXPECT_FALSE(ahead.take(12, 1, read)) << "handed out already";
    EXPECT_FALSE(ahead.take(5, 1, read)) << "before the walk";
    EXPECT_FALSE(ahead.take(5 + Ahead::kSpan + 1, 1, read)) << "too far after the last";
    EXPECT_EQ(reads, 2);
}

}  // namespace
