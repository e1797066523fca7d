#pragma once

#include "virtualclock.h"

#include <gtest/gtest.h>
#include <optional>
#include <qcoro/qcorotask.h>

// Runs a coroutine to its end in virtual time and returns its result; the test fails when it
// does not end within `limitMs` of virtual time.
template<typename T>
T runTask(VirtualClock &clock, QCoro::Task<T> task,
          std::uint32_t limitMs = VirtualClock::RunLimitMs)
{
    std::optional<T> result;
    auto keep = [](QCoro::Task<T> running, std::optional<T> &into) -> QCoro::Task<> {
        into.emplace(co_await running);
    }(std::move(task), result);
    if (!clock.runUntil([&result] { return result.has_value(); }, limitMs)) {
        ADD_FAILURE() << "the task did not end within " << limitMs << " virtual ms";
        return T{};
    }
    return std::move(*result);
}

inline void runTask(VirtualClock &clock, QCoro::Task<> task,
                    std::uint32_t limitMs = VirtualClock::RunLimitMs)
{
    bool ended = false;
    auto keep = [](QCoro::Task<> running, bool &done) -> QCoro::Task<> {
        co_await running;
        done = true;
    }(std::move(task), ended);
    if (!clock.runUntil([&ended] { return ended; }, limitMs))
        ADD_FAILURE() << "the task did not end within " << limitMs << " virtual ms";
}

// Awaits `ready` on the clock for up to `ms`: it ends early only at a wake() that finds it
// ready, so a test sees whether what it waits for woke the clock.
inline QCoro::Task<bool> waitOnClock(Clock &clock, std::uint32_t ms, std::function<bool()> ready)
{
    co_return co_await clock.waitFor(ms, std::move(ready));
}
