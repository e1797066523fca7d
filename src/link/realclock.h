#pragma once

#include "clock.h"

#include <QElapsedTimer>
#include <QHash>

// Resumes waits from the event loop: a precise timer per wait, or wake().
class RealClock final : public Clock
{
    Q_OBJECT
public:
    explicit RealClock(QObject *parent = nullptr);

    std::int64_t elapsedMs() const override;

protected:
    void startTimer(Wait &wait, std::uint32_t ms) override;
    void stopTimer(Wait &wait) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QElapsedTimer m_started;
    QHash<int, Wait *> m_timers;
};
