/*
 * Tests RealClock, whose waits run on the Qt event loop. A delay must not end early and must let
 * timers fire. waitFor ends when a wake finds its predicate true, or at its timeout. wake resumes
 * ready waiters before it returns, and abandonWaits ends current and later waits at once.
 * QCoro::waitFor runs the event loop until each task finishes.
 */
#include "realclock.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// The flag is captured by reference so each recheck sees later changes, and it must outlive the
// task; the result is false on timeout or abandonment.
QCoro::Task<bool> waitForFlag(Clock &clock, std::uint32_t ms, const bool &flag)
{
    co_return co_await clock.waitFor(ms, [&flag] { return flag; });
}

TEST(RealClock, delay_neverEndsEarly_andTheEventLoopRunsMeanwhile)
{
    RealClock clock;
    bool ran = false;
    // The timer fires at 10 ms, inside the 60 ms delay, so ran is only true if the delay keeps the
    // event loop running.
    QTimer::singleShot(10, [&] { ran = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::waitFor([](Clock &waiting) -> QCoro::Task<> {
        co_await waiting.delay(60);
    }(clock));
    EXPECT_GE(elapsed.elapsed(), 60);
    EXPECT_TRUE(ran);
}

TEST(RealClock, waitFor_endsAtTheWakeThatFindsItReady_orAtItsTimeOut)
{
    RealClock clock;
    bool ready = false;
    QTimer::singleShot(20, [&] {
        ready = true;
        clock.wake();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(QCoro::waitFor(waitForFlag(clock, 60000, ready)));
    EXPECT_LT(elapsed.elapsed(), 10000);

    const bool never = false;
    EXPECT_FALSE(QCoro::waitFor(waitForFlag(clock, 20, never)));
    EXPECT_EQ(clock.waiting(), 0);
}

TEST(RealClock, wake_resumesTheReadyWaitsBeforeItReturns)
{
    RealClock clock;
    bool ready = false;
    bool ended = false;
    auto task = [](Clock &waiting, const bool &flag, bool &done) -> QCoro::Task<> {
        co_await waiting.waitFor(60000, [&flag] { return flag; });
        done = true;
    }(clock, ready, ended);
    ASSERT_EQ(clock.waiting(), 1);

    clock.wake();
    EXPECT_FALSE(ended);
    ready = true;
    clock.wake();
    EXPECT_TRUE(ended);
    EXPECT_EQ(clock.waiting(), 0);
}

TEST(RealClock, abandonedWaits_endAtOnce_andLaterOnesDoNotWait)
{
    RealClock clock;
    QTimer::singleShot(10, [&] { clock.abandonWaits(); });
    const bool never = false;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(QCoro::waitFor(waitForFlag(clock, 60000, never)));
    EXPECT_FALSE(QCoro::waitFor(waitForFlag(clock, 60000, never)));
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_TRUE(clock.waitsAbandoned());
}

} // namespace
