#pragma once

#include <functional>
#include <QObject>
#include <QPointer>
#include <QTimer>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class DeviceLink;
class LinkSession;

// The one owner of polling. The poll timer starts a poll cycle at each tick while PollFlag is set,
// and starts again Interval after the cycle ended;
// the refresh timer refreshes the display. Commands switch the two as their parts say, and a switch
// is kept: a cycle that is running when polling is switched off does not switch it on again at its
// end. A window that keeps polling off while it is open holds a pause for as long as it is open,
// and every command holds one while it waits and runs. A read pass asked for (the meter's output
// programmes) runs at the next tick instead of a cycle, whatever pauses hold polling.
class Poller : public QObject
{
    Q_OBJECT
public:
    // Runs one poll cycle on the session; returns whether a link is still up, that is
    // whether polling goes on.
    using Cycle = std::function<QCoro::Task<bool>(LinkSession &)>;
    using Pass = std::function<QCoro::Task<>(LinkSession &)>;

    static constexpr int Interval = 1000;

    Poller(DeviceLink &link, Cycle cycle, QObject *parent = nullptr);
    // A cycle or pass still running is cut short at its current wait and ends here.
    ~Poller() override;

    // Holds polling off while it lives.
    class Pause
    {
    public:
        Pause() = default;
        Pause(Pause &&other) noexcept;
        Pause &operator=(Pause &&other) noexcept;
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;
        ~Pause();

        bool held() const { return !m_poller.isNull(); }
        void release();

    private:
        friend class Poller;
        explicit Pause(Poller &poller);

        QPointer<Poller> m_poller;
    };

    [[nodiscard]] Pause pause();
    bool paused() const { return m_pauses > 0; }

    // The poll timer: polling switched on or off.
    void setPolling(bool on);
    bool polling() const { return m_polling; }
    // The refresh timer: the display refresh.
    void setRefreshing(bool on);
    bool refreshing() const { return m_refresh.isActive(); }
    void setTimers(bool on);

    // True selects the poll cycle at each tick.
    void setPollFlag(bool on);
    bool pollFlag() const { return m_pollFlag; }

    // The next tick runs `pass` instead of a poll cycle; PollFlag is set again once it ran.
    // One pass may wait at a time: a second request is refused.
    bool requestPass(Pass pass);
    bool passPending() const { return static_cast<bool>(m_pass); }
    // Drops the pass waiting for the next tick.
    void cancelPass();

    // The poll timer runs: polling is on and nothing holds it off, or a pass waits.
    bool pollTimerActive() const { return m_poll.isActive(); }

    // One tick of the poll timer, as the timer runs it: starts a cycle or the pass asked for, which
    // runs on while the event loop goes on.
    void pollTick();
    // A cycle or a pass is running.
    bool ticking() const { return m_ticking; }

signals:
    // A poll cycle ended; its values are in place.
    void cycleEnded();
    // A display refresh is due.
    void refreshDue();
    // A requested pass ran.
    void passEnded();

private:
    QCoro::Task<> tick(LinkSession session, bool runsPass);
    void update();

    DeviceLink &m_link;
    Cycle m_cycle;
    Pass m_pass;
    QTimer m_poll;
    QTimer m_refresh;
    bool m_polling = false;
    bool m_pollFlag = false;
    int m_pauses = 0;
    bool m_ticking = false;
    bool m_stopping = false;
};
