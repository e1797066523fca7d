#pragma once

#include "clock.h"

#include <QElapsedTimer>

// Waits in a nested event loop that a timer, or wake(), ends: no busy loop, and pending
// events are handled as they come.
class RealClock final : public Clock
{
    Q_OBJECT
public:
    explicit RealClock(QObject *parent = nullptr);

    std::int64_t elapsedMs() const override;
    void delay(std::uint32_t ms) override;
    bool waitFor(std::uint32_t ms, const std::function<bool()> &ready) override;
    bool waitOnDevice(std::uint32_t ms, const std::function<bool(int msLeft)> &settled) override;

private:
    QElapsedTimer m_started;
};
