#pragma once

#include <cstdint>
#include <functional>
#include <QEventLoop>
#include <QObject>

// Every wait of the program goes through one clock, so tests can run long exchanges in
// virtual time.
class Clock : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Milliseconds since an arbitrary start.
    virtual std::int64_t elapsedMs() const = 0;

    // Waits `ms` milliseconds while window events are handled; events are handled at least
    // once even for 0.
    virtual void delay(std::uint32_t ms) = 0;

    // Waits until `ready` holds or `ms` milliseconds have passed, and returns ready(). Only
    // the given kinds of events are handled meanwhile. Whatever makes `ready` true must call
    // wake() so the wait notices it at once.
    virtual bool waitFor(std::uint32_t ms, const std::function<bool()> &ready,
                         QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents) = 0;

    // From now on every wait returns at once: the program is closing and no handler may
    // keep it waiting for a device.
    void abandonWaits()
    {
        m_waitsAbandoned = true;
        emit woken();
    }
    bool waitsAbandoned() const { return m_waitsAbandoned; }

public slots:
    void wake() { emit woken(); }

signals:
    void woken();

private:
    bool m_waitsAbandoned = false;
};
