#include "realclock.h"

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

} // namespace
