#pragma once

#include <cstdint>
#include <functional>
#include <QObject>
#include <vector>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <coroutine>
#endif

// Every wait of the program goes through one clock, so tests can run long exchanges in
// virtual time. A wait is awaited in a coroutine and never blocks: the clock resumes the
// coroutine when the wait is over, from its timer or from wake(). Nothing runs inside a
// wait, as nothing waits inside a handler.
class Clock : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Clock() override;

    class Wait;

    // Milliseconds since an arbitrary start.
    virtual std::int64_t elapsedMs() const = 0;

    // co_await delay(ms): resumes once `ms` milliseconds have passed.
    [[nodiscard]] Wait delay(std::uint32_t ms);
    // co_await waitFor(ms, ready) returns whether `ready` holds: it resumes as soon as a
    // wake() finds `ready` true, or once `ms` milliseconds have passed. Whatever makes `ready`
    // true must call wake() so the wait notices it at once.
    [[nodiscard]] Wait waitFor(std::uint32_t ms, std::function<bool()> ready);

    // From now on every wait ends at once: the program is closing and nothing may keep it
    // waiting for a device.
    void abandonWaits();
    bool waitsAbandoned() const { return m_waitsAbandoned; }

    // Waits now under way.
    int waiting() const { return int(m_waits.size()); }

public slots:
    // Asks every wait whether it is ready, and resumes those that are, here and now. Connect
    // device signals to it queued, so a wait resumes from the event loop, never from inside
    // the device's own signal.
    void wake();

protected:
    // Calls timedOut(wait) once `ms` milliseconds have passed, unless stopTimer(wait) comes
    // first.
    virtual void startTimer(Wait &wait, std::uint32_t ms) = 0;
    virtual void stopTimer(Wait &wait) = 0;
    void timedOut(Wait &wait);

private:
    void suspend(Wait &wait);
    void resume(Wait &wait);

    std::vector<Wait *> m_waits;
    bool m_waitsAbandoned = false;
};

// The awaiter of one wait. It lives in the waiting coroutine's frame while it is suspended.
class Clock::Wait
{
public:
    Wait(Clock &clock, std::uint32_t ms, std::function<bool()> ready);
    Wait(const Wait &) = delete;
    Wait &operator=(const Wait &) = delete;
    Wait(Wait &&) = default;
    ~Wait();

    bool await_ready();
    void await_suspend(std::coroutine_handle<> waiting);
    bool await_resume() const { return m_result; }

    // The clock's own timer bookkeeping for this wait.
    std::uintptr_t timerKey = 0;

private:
    friend class Clock;

    bool check();

    Clock *m_clock;
    std::uint32_t m_ms;
    std::function<bool()> m_condition;
    std::coroutine_handle<> m_waiting;
    bool m_result = false;
};
