#include "realclock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

RealClock::RealClock(QObject *parent)
    : Clock(parent)
{
    m_started.start();
}

std::int64_t RealClock::elapsedMs() const
{
    return m_started.elapsed();
}

void RealClock::delay(std::uint32_t ms)
{
    if (ms == 0) {
        const WaitScope scope(*this);
        QCoreApplication::processEvents();
        return;
    }
    waitFor(ms, [] { return false; });
}

bool RealClock::waitFor(std::uint32_t ms, const std::function<bool()> &ready)
{
    const WaitScope scope(*this);
    const QDeadlineTimer deadline(std::int64_t(ms), Qt::PreciseTimer);
    while (!ready()) {
        const std::int64_t left = deadline.remainingTime();
        if (left <= 0 || waitsAbandoned())
            return false;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &Clock::woken, &loop, &QEventLoop::quit);
        timer.start(std::chrono::milliseconds(left));
        loop.exec();
    }
    return true;
}

bool RealClock::waitOnDevice(std::uint32_t ms, const std::function<bool(int msLeft)> &settled)
{
    const WaitScope scope(*this);
    const QDeadlineTimer deadline(std::int64_t(ms), Qt::PreciseTimer);
    while (!waitsAbandoned()) {
        if (settled(int(deadline.remainingTime())))
            return true;
        if (deadline.hasExpired())
            return false;
    }
    return false;
}
