/*
 * Poller drives polling from two QTimers. Pause is a move-only holder that counts against
 * m_pauses. update() recomputes whether the poll timer runs from the pending pass, the polling
 * switch, PollFlag, the pauses, a running tick and the clock's abandoned waits. pollTick takes the
 * link session, stops the timer and starts the tick coroutine. The coroutine runs the pass or the
 * cycle, releases the session, emits its signal and calls update() to restart the timer.
 */
#include "poller.h"

#include "clock.h"
#include "devicelink.h"

#include <utility>

Poller::Pause::Pause(Poller &poller)
    : m_poller(&poller)
{
    ++poller.m_pauses;
    // Pauses are counted, so several holders may overlap; polling resumes only once the last one
    // is released.
    poller.update();
}

Poller::Pause::Pause(Pause &&other) noexcept
    : m_poller(std::exchange(other.m_poller, nullptr))
{}

Poller::Pause &Poller::Pause::operator=(Pause &&other) noexcept
{
    if (this != &other) {
        // The pause this object already holds is released first, so the count stays balanced.
        release();
        m_poller = std::exchange(other.m_poller, nullptr);
    }
    return *this;
}

Poller::Pause::~Pause()
{
    release();
}

void Poller::Pause::release()
{
    // The QPointer is null if the Poller is gone, so nothing is decremented. The exchange makes a
    // second release do nothing.
    if (Poller *poller = std::exchange(m_poller, nullptr)) {
        --poller->m_pauses;
        poller->update();
    }
}

Poller::Poller(DeviceLink &link, Cycle cycle, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_cycle(std::move(cycle))
{
    m_poll.setInterval(Interval);
    m_refresh.setInterval(Interval);
    connect(&m_poll, &QTimer::timeout, this, &Poller::pollTick);
    connect(&m_refresh, &QTimer::timeout, this, &Poller::refreshDue);
}

Poller::~Poller()
{
    m_stopping = true;
    // Waking the clock ends the current wait of the running cycle or pass; m_stopping also answers
    // the take predicate.
    if (m_ticking)
        m_link.clock().wake();
    if (m_ticking)
        qCWarning(lcLink) << "a poll cycle outlives its poller";
}

Poller::Pause Poller::pause()
{
    return Pause(*this);
}

void Poller::setPolling(bool on)
{
    m_polling = on;
    update();
}

void Poller::setRefreshing(bool on)
{
    // The refresh timer is not started once the clock abandons waits. start() is called only when
    // the timer is inactive, so a running interval is not restarted.
    if (on && !m_link.clock().waitsAbandoned()) {
        if (!m_refresh.isActive())
            m_refresh.start();
    } else {
        m_refresh.stop();
    }
}

void Poller::setTimers(bool on)
{
    setPolling(on);
    setRefreshing(on);
}

void Poller::setPollFlag(bool on)
{
    m_pollFlag = on;
    update();
}

bool Poller::requestPass(Pass pass)
{
    if (m_pass)
        return false;
    m_pass = std::move(pass);
    update();
    return true;
}

void Poller::cancelPass()
{
    m_pass = {};
    update();
}

void Poller::pollTick()
{
    if (m_ticking)
        return;
    const bool runsPass = static_cast<bool>(m_pass);
    // Without a pass there is nothing to run when PollFlag or polling is off or a pause holds;
    // update() then stops the timer.
    if (!runsPass && (!m_pollFlag || !m_polling || paused())) {
        update();
        return;
    }
    // A command holds the link: the next tick tries again.
    std::optional<LinkSession> session = m_link.take([this] { return m_stopping; });
    if (!session)
        return;
    m_ticking = true;
    // The timer is stopped while the cycle runs; tick's final update() starts it again.
    m_poll.stop();
    // The cycle runs on by itself; its end restarts the timer.
    tick(std::move(*session), runsPass);
}

QCoro::Task<> Poller::tick(LinkSession session, bool runsPass)
{
    bool linkUp = true;
    if (runsPass) {
        // Kept here while it runs: the pass may be a coroutine that lives in its captures.
        const Pass pass = std::exchange(m_pass, {});
        co_await pass(session);
    } else {
        linkUp = co_await m_cycle(session);
    }
    // The link is freed before the signals, so their handlers find it available.
    session.release();
    m_ticking = false;
    // The Poller is stopping: no flag, signal or timer is touched.
    if (m_stopping)
        co_return;

    if (runsPass) {
        m_pollFlag = true;
        emit passEnded();
    } else {
        // On again only while a link is up; a switch made during the cycle stands.
        if (!linkUp)
            m_polling = false;
        emit cycleEnded();
    }
    update();
}

void Poller::update()
{
    // A pending pass is enough: it runs even with polling off and three pauses held.
    const bool due = m_pass || (m_polling && m_pollFlag && m_pauses == 0);
    if (due && !m_ticking && !m_link.clock().waitsAbandoned()) {
        if (!m_poll.isActive())
            m_poll.start();
    } else {
        m_poll.stop();
        // Once waits are abandoned, the display refresh stops too.
        if (m_link.clock().waitsAbandoned())
            m_refresh.stop();
    }
}
