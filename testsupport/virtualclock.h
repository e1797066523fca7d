#pragma once

#include "clock.h"

#include <vector>

// A clock for tests: time moves only when the test moves it, and it jumps straight to the
// next scheduled happening, so a two-second reply wait costs nothing. Waits end and
// scheduled happenings run as the test moves time; Qt's posted events are handled between
// them, as the event loop would.
class VirtualClock final : public Clock
{
    Q_OBJECT
public:
    using Clock::Clock;

    static constexpr std::uint32_t RunLimitMs = 24 * 3600 * 1000;

    std::int64_t elapsedMs() const override { return m_now; }

    // Runs `action` once virtual time has moved `afterMs` past now.
    void schedule(std::uint32_t afterMs, std::function<void()> action);
    // Moves time forward by `ms`, running what falls due on the way.
    void advance(std::uint32_t ms);
    // Runs what is due until `done` holds and returns true; false once nothing is left to
    // happen within `limitMs`, and time then stands at the limit.
    bool runUntil(const std::function<bool()> &done, std::uint32_t limitMs = RunLimitMs);

protected:
    void startTimer(Wait &wait, std::uint32_t ms) override;
    void stopTimer(Wait &wait) override;

private:
    struct Pending
    {
        std::int64_t at;
        std::uint64_t order;
        std::function<void()> action;
    };

    std::uint64_t add(std::uint32_t afterMs, std::function<void()> action);
    bool runNextDueBy(std::int64_t deadline);
    void handlePostedEvents();

    std::int64_t m_now = 0;
    std::uint64_t m_nextOrder = 1;
    std::vector<Pending> m_pending;
};
