#pragma once

#include "clock.h"

#include <vector>

// A clock for tests: time moves only when somebody waits, and it jumps straight to the next
// scheduled happening, so a two-second reply wait costs nothing. Scheduled happenings run
// inside the wait, as timer ticks and replies do with the real clock. Once waits are
// abandoned they return at once and time stands still.
class VirtualClock final : public Clock
{
    Q_OBJECT
public:
    using Clock::Clock;

    std::int64_t elapsedMs() const override { return m_now; }
    void delay(std::uint32_t ms) override;
    bool waitFor(std::uint32_t ms, const std::function<bool()> &ready) override;
    bool waitOnDevice(std::uint32_t ms, const std::function<bool(int msLeft)> &settled) override;

    // Runs `action` once virtual time has moved `afterMs` past now.
    void schedule(std::uint32_t afterMs, std::function<void()> action);
    // Moves time forward, running what falls due, without handling Qt events.
    void advance(std::uint32_t ms);

private:
    struct Pending
    {
        std::int64_t at;
        std::uint64_t order;
        std::function<void()> action;
    };

    bool runNextDueBy(std::int64_t deadline);

    std::int64_t m_now = 0;
    std::uint64_t m_nextOrder = 0;
    std::vector<Pending> m_pending;
};
