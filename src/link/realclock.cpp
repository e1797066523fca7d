/*
 * Serves each of the clock's waits with its own precise Qt timer: the timer id is stored in the
 * wait's timerKey and mapped back to the wait, so a firing or a stop finds it.
 */
#include "realclock.h"

#include <QTimerEvent>

RealClock::RealClock(QObject *parent)
    : Clock(parent)
{
    m_started.start();
}

std::int64_t RealClock::elapsedMs() const
{
    return m_started.elapsed();
}

void RealClock::startTimer(Wait &wait, std::uint32_t ms)
{
    const int id = QObject::startTimer(std::chrono::milliseconds(ms), Qt::PreciseTimer);
    wait.timerKey = std::uintptr_t(id);
    m_timers.insert(id, &wait);
}

void RealClock::stopTimer(Wait &wait)
{
    const int id = int(std::exchange(wait.timerKey, 0));
    if (id != 0 && m_timers.remove(id))
        killTimer(id);
}

void RealClock::timerEvent(QTimerEvent *event)
{
    Wait *wait = m_timers.take(event->timerId());
    // Killed at once so each timer fires only once; a firing whose wait was already stopped is
    // dropped.
    killTimer(event->timerId());
    if (!wait)
        return;
    wait->timerKey = 0;
    timedOut(*wait);
}
