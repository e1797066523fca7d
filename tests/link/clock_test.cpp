#include "realclock.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

namespace {

TEST(RealClock, delayZero_handlesPendingEventsOnce)
{
    RealClock clock;
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    clock.delay(0);
    EXPECT_TRUE(ran);
}

TEST(RealClock, delay_neverReturnsEarly_andHandlesEventsMeanwhile)
{
    RealClock clock;
    bool ran = false;
    QTimer::singleShot(10, [&] { ran = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    clock.delay(60);
    EXPECT_GE(elapsed.elapsed(), 60);
    EXPECT_TRUE(ran);
}

TEST(RealClock, waitFor_endsWhenWokenWithTheConditionMet)
{
    RealClock clock;
    bool ready = false;
    QTimer::singleShot(20, [&] {
        ready = true;
        clock.wake();
    });
    EXPECT_TRUE(clock.waitFor(60000, [&] { return ready; }));
    EXPECT_FALSE(clock.waitFor(20, [] { return false; }));
}

TEST(RealClock, abandonedWaits_returnAtOnce)
{
    RealClock clock;
    QTimer::singleShot(10, [&] { clock.abandonWaits(); });
    EXPECT_FALSE(clock.waitFor(60000, [] { return false; }));
    EXPECT_TRUE(clock.waitsAbandoned());
}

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
