/*
 * Keeps a list of pending actions, each with a due time and a serial order. The order doubles as
 * the tie-breaker and as the timer key, and key 0 means no timer. advance and runUntil repeatedly
 * run the earliest action due by their deadline. Qt posted events are handled before the first
 * action and after each one.
 */
#include "virtualclock.h"

#include <algorithm>
#include <QCoreApplication>

void VirtualClock::schedule(std::uint32_t afterMs, std::function<void()> action)
{
    add(afterMs, std::move(action));
}

std::uint64_t VirtualClock::add(std::uint32_t afterMs, std::function<void()> action)
{
    // The counter starts at 1, which leaves 0 free to mean "no timer".
    const std::uint64_t order = m_nextOrder++;
    m_pending.push_back({m_now + afterMs, order, std::move(action)});
    return order;
}

void VirtualClock::startTimer(Wait &wait, std::uint32_t ms)
{
    // The key is cleared before timedOut, so a later stopTimer does not search for an entry that
    // is already gone.
    wait.timerKey = add(ms, [this, &wait] {
        wait.timerKey = 0;
        timedOut(wait);
    });
}

void VirtualClock::stopTimer(Wait &wait)
{
    // Exchanging the key with 0 makes a second stop do nothing.
    const std::uint64_t key = std::exchange(wait.timerKey, 0);
    if (key != 0)
        std::erase_if(m_pending, [key](const Pending &pending) { return pending.order == key; });
}

void VirtualClock::advance(std::uint32_t ms)
{
    const std::int64_t deadline = m_now + ms;
    handlePostedEvents();
    while (runNextDueBy(deadline))
        handlePostedEvents();
    m_now = std::max(m_now, deadline);
}

bool VirtualClock::runUntil(const std::function<bool()> &done, std::uint32_t limitMs)
{
    const std::int64_t deadline = m_now + limitMs;
    handlePostedEvents();
    while (!done()) {
        if (!runNextDueBy(deadline)) {
            m_now = std::max(m_now, deadline);
            return false;
        }
        handlePostedEvents();
    }
    return true;
}

bool VirtualClock::runNextDueBy(std::int64_t deadline)
{
    // A linear scan for the earliest due time, with ties broken by order. Two actions due at 100
    // therefore run in the order they were scheduled.
    const auto next = std::min_element(m_pending.begin(), m_pending.end(),
                                       [](const Pending &a, const Pending &b) {
                                           return a.at != b.at ? a.at < b.at : a.order < b.order;
                                       });
    if (next == m_pending.end() || next->at > deadline)
        return false;
    m_now = std::max(m_now, next->at);
    // The action is moved out and erased before it runs, because it may add or erase entries and
    // so invalidate next.
    auto action = std::move(next->action);
    m_pending.erase(next);
    action();
    return true;
}

void VirtualClock::handlePostedEvents()
{
    // Without an application instance there is no event queue to process.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
