#include "virtualclock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(VirtualClock, waitsJumpToWhatIsScheduled)
{
    VirtualClock clock;
    std::vector<int> order;
    clock.schedule(300, [&] { order.push_back(3); });
    clock.schedule(100, [&] { order.push_back(1); });
    clock.schedule(100, [&] { order.push_back(2); });

    EXPECT_TRUE(clock.waitFor(1000, [&] { return order.size() == 2; }));
    EXPECT_EQ(clock.elapsedMs(), 100);
    clock.delay(150);
    EXPECT_EQ(clock.elapsedMs(), 250);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_FALSE(clock.waitFor(20, [] { return false; }));
    EXPECT_EQ(clock.elapsedMs(), 270);
    clock.advance(30);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

} // namespace
