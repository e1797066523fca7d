#pragma once

#include <cstdint>
#include <functional>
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

    // Waits until `ready` holds or `ms` milliseconds have passed, and returns ready(). Window
    // events are handled meanwhile. Whatever makes `ready` true must call wake() so the wait
    // notices it at once.
    virtual bool waitFor(std::uint32_t ms, const std::function<bool()> &ready) = 0;

    // Waits up to `ms` milliseconds for a device that can block in a wait of its own, and
    // handles no event at all meanwhile: no timer tick, click or repaint runs inside. `settled`
    // is called with the milliseconds left and returns true once waiting is over (the device
    // is ready, or never will be); otherwise it blocks in the device's wait for up to that
    // time before returning false. The result is its last answer.
    virtual bool waitOnDevice(std::uint32_t ms, const std::function<bool(int msLeft)> &settled) = 0;

    // From now on every wait returns at once: the program is closing and no handler may
    // keep it waiting for a device.
    void abandonWaits()
    {
        m_waitsAbandoned = true;
        emit woken();
    }
    bool waitsAbandoned() const { return m_waitsAbandoned; }

    // How many waits are running, one inside the other. Code that runs inside a wait (a timer
    // tick, a click, a scheduled happening) sees a greater depth than the code that waits.
    int waitDepth() const { return m_waitDepth; }

public slots:
    void wake() { emit woken(); }

signals:
    void woken();

protected:
    // Held by every wait while it runs.
    class WaitScope
    {
    public:
        explicit WaitScope(Clock &clock)
            : m_clock(clock)
        {
            ++m_clock.m_waitDepth;
        }
        ~WaitScope() { --m_clock.m_waitDepth; }
        WaitScope(const WaitScope &) = delete;
        WaitScope &operator=(const WaitScope &) = delete;

    private:
        Clock &m_clock;
    };

private:
    bool m_waitsAbandoned = false;
    int m_waitDepth = 0;
};
