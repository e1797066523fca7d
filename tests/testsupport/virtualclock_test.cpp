/*
 * Checks three behaviours of the virtual clock: scheduled actions run in due order, with ties kept
 * in the order they were scheduled; waits end at their time or at a wake that finds them ready;
 * and abandoning waits ends them without moving time.
 */
#include "runtask.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(VirtualClock, timeJumpsToWhatIsScheduled_inTheOrderItIsDue)
{
    VirtualClock clock;
    std::vector<int> order;
    clock.schedule(300, [&] { order.push_back(3); });
    clock.schedule(100, [&] { order.push_back(1); });
    clock.schedule(100, [&] { order.push_back(2); });

    // The run stops as soon as both 100 ms actions have run, so the 300 ms one stays pending.
    EXPECT_TRUE(clock.runUntil([&] { return order.size() == 2; }, 1000));
    EXPECT_EQ(clock.elapsedMs(), 100);
    clock.advance(150);
    EXPECT_EQ(clock.elapsedMs(), 250);
    EXPECT_EQ(order.size(), 2u);
    // Nothing falls due by 250 + 20, so the run fails and time stands at the limit of 270.
    EXPECT_FALSE(clock.runUntil([] { return false; }, 20));
    EXPECT_EQ(clock.elapsedMs(), 270);
    // Going from 270 to 300 makes the third action due.
    clock.advance(30);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(VirtualClock, awaitedWaits_endAtTheirTimeOrAtTheWakeThatFindsThemReady)
{
    VirtualClock clock;
    bool ready = false;
    clock.schedule(40, [&] {
        ready = true;
        clock.wake();
    });

    // The wake at 40 finds the wait ready, so the wait ends early and returns true.
    EXPECT_TRUE(runTask(clock, waitOnClock(clock, 1000, [&] { return ready; })));
    EXPECT_EQ(clock.elapsedMs(), 40);
    // No wake finds this wait ready, so it runs its full 500 ms: 40 + 500 = 540.
    EXPECT_FALSE(runTask(clock, waitOnClock(clock, 500, [] { return false; })));
    EXPECT_EQ(clock.elapsedMs(), 540);
    runTask(clock, [](Clock &waiting) -> QCoro::Task<> {
        co_await waiting.delay(60);
    }(clock));
    EXPECT_EQ(clock.elapsedMs(), 600);
    EXPECT_EQ(clock.waiting(), 0);
}

TEST(VirtualClock, abandonedWaits_endAtOnce_andTimeStandsStill)
{
    VirtualClock clock;
    bool ended = false;
    auto waiting = [](Clock &waitingOn, bool &done) -> QCoro::Task<> {
        co_await waitingOn.delay(60000);
        done = true;
    }(clock, ended);

    clock.abandonWaits();

    EXPECT_TRUE(ended);
    EXPECT_EQ(clock.elapsedMs(), 0);
    // Once waits have been abandoned, a fresh wait also ends at once, with false and no time
    // passing.
    EXPECT_FALSE(runTask(clock, waitOnClock(clock, 1000, [] { return false; })));
    EXPECT_EQ(clock.elapsedMs(), 0);
}

} // namespace
