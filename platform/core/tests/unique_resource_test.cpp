/*
 * Follows integer resources through moves, replacement and hand-over, using traits that log
 * releases in the global vector released. The order and number of entries show who let go of what,
 * and when.
 */
#include "ce/unique_resource.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Records what its holders release; 0 and below hold nothing.
std::vector<int> released;
// Empty is -1, yet holds() also rejects 0, so a holder can carry a value that is not empty() and
// still release nothing.
struct CountedTraits {
    static int empty() noexcept { return -1; }
    static bool holds(int value) noexcept { return value > 0; }
    static void release(int value) noexcept { released.push_back(value); }
};
using Counted = ce::UniqueResource<CountedTraits>;

class UniqueResource : public ::testing::Test {
  protected:
    // The log is shared by the tests, so it must start empty for each.
    void SetUp() override { released.clear(); }
};

TEST_F(UniqueResource, MovedResourcesAreReleasedOnceByTheirLastHolder) {
    {
        Counted first(1);
        Counted second(std::move(first));
        Counted third;
        third = std::move(second);
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        ASSERT_TRUE(third);
        EXPECT_EQ(third.get(), 1);
        Counted& same = third;
        // A self-move must keep the resource and log no release.
        third = std::move(same);
        EXPECT_EQ(third.get(), 1);
        EXPECT_TRUE(released.empty());
        Counted nothing(0);
        EXPECT_FALSE(nothing);
    }
    EXPECT_EQ(released, std::vector<int>{1});
}

TEST_F(UniqueResource, ReplacingReleasesTheOldResourceFirst) {
    Counted held(1);
    held.reset(2);
    EXPECT_EQ(released, std::vector<int>{1});
    // The temporary gives up 3 in the move, so its destructor logs nothing; put() below releases 3
    // before the slot is written.
    held = Counted(3);
    EXPECT_EQ(released, (std::vector<int>{1, 2}));
    *held.put() = 4;
    EXPECT_EQ(released, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(held.get(), 4);
    held.reset();
    EXPECT_EQ(released, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(held.get(), -1);
}

TEST_F(UniqueResource, AReleasedResourceBelongsToTheCaller) {
    {
        Counted held(5);
        EXPECT_EQ(held.release(), 5);
        EXPECT_FALSE(held);
    }
    EXPECT_TRUE(released.empty());
}

}  // namespace
