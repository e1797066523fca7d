#include "virtualclock.h"

#include <algorithm>
#include <QCoreApplication>

void VirtualClock::delay(std::uint32_t ms)
{
    if (waitsAbandoned())
        return;
    advance(ms);
    if (QCoreApplication::instance()) {
        const WaitScope scope(*this);
        QCoreApplication::processEvents();
    }
}

bool VirtualClock::waitFor(std::uint32_t ms, const std::function<bool()> &ready)
{
    const WaitScope scope(*this);
    const std::int64_t deadline = m_now + ms;
    while (!ready()) {
        if (waitsAbandoned())
            return false;
        if (!runNextDueBy(deadline)) {
            m_now = deadline;
            return ready();
        }
    }
    return true;
}

bool VirtualClock::waitOnDevice(std::uint32_t ms, const std::function<bool(int msLeft)> &settled)
{
    return waitFor(ms, [&settled] { return settled(0); });
}

void VirtualClock::schedule(std::uint32_t afterMs, std::function<void()> action)
{
    m_pending.push_back({m_now + afterMs, m_nextOrder++, std::move(action)});
}

void VirtualClock::advance(std::uint32_t ms)
{
    const WaitScope scope(*this);
    const std::int64_t deadline = m_now + ms;
    while (!waitsAbandoned() && runNextDueBy(deadline)) {
    }
    if (!waitsAbandoned())
        m_now = deadline;
}

bool VirtualClock::runNextDueBy(std::int64_t deadline)
{
    const auto next = std::min_element(m_pending.begin(), m_pending.end(),
                                       [](const Pending &a, const Pending &b) {
                                           return a.at != b.at ? a.at < b.at : a.order < b.order;
                                       });
    if (next == m_pending.end() || next->at > deadline)
        return false;
    m_now = std::max(m_now, next->at);
    auto action = std::move(next->action);
    m_pending.erase(next);
    action();
    return true;
}
