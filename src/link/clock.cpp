#include "clock.h"

#include <algorithm>

Clock::~Clock() = default;

Clock::Wait Clock::delay(std::uint32_t ms)
{
    return Wait(*this, ms, {});
}

Clock::Wait Clock::waitFor(std::uint32_t ms, std::function<bool()> ready)
{
    return Wait(*this, ms, std::move(ready));
}

void Clock::abandonWaits()
{
    m_waitsAbandoned = true;
    wake();
}

void Clock::wake()
{
    // A resumed coroutine may start waits of its own or end others: each wait is looked up
    // again before it is resumed, and the waits it starts wait for the next wake.
    const std::vector<Wait *> waits = m_waits;
    for (Wait *wait : waits) {
        if (std::ranges::find(m_waits, wait) == m_waits.end())
            continue;
        if (m_waitsAbandoned || wait->check()) {
            stopTimer(*wait);
            resume(*wait);
        }
    }
}

void Clock::timedOut(Wait &wait)
{
    wait.check();
    resume(wait);
}

void Clock::suspend(Wait &wait)
{
    m_waits.push_back(&wait);
    startTimer(wait, wait.m_ms);
}

void Clock::resume(Wait &wait)
{
    std::erase(m_waits, &wait);
    std::exchange(wait.m_waiting, {}).resume();
}

Clock::Wait::Wait(Clock &clock, std::uint32_t ms, std::function<bool()> ready)
    : m_clock(&clock)
    , m_ms(ms)
    , m_condition(std::move(ready))
{}

Clock::Wait::~Wait()
{
    if (m_waiting) {
        m_clock->stopTimer(*this);
        std::erase(m_clock->m_waits, this);
    }
}

bool Clock::Wait::check()
{
    m_result = m_condition && m_condition();
    return m_result;
}

bool Clock::Wait::await_ready()
{
    return check() || m_clock->waitsAbandoned();
}

void Clock::Wait::await_suspend(std::coroutine_handle<> waiting)
{
    m_waiting = waiting;
    m_clock->suspend(*this);
}
