/*
 * Drives each poll tick and folds its results into the shared state. Poller calls poll, which
 * first reconnects any kept link whose retry time has come and then runs PollCycle when a link is
 * up or no link is being retried. The Poller's cycleEnded signal leads to onCycleEnded, which
 * updates Readings, LinkStatus, the publisher and the log, then emits a snapshot. m_retries holds
 * one Retry per device and carries the backoff: the delay doubles on each failure and resets only
 * once the device has answered over its own link. DeviceLink's linkLost signal goes to onLinkLost,
 * which schedules the next attempt.
 */
#include "monitoringcore.h"

#include "clock.h"
#include "devicelink.h"
#include "loggedvalues.h"
#include "measuredvalues.h"
#include "measurementlog.h"
#include "timetext.h"

#include <QLocale>

#include <algorithm>
#include <ranges>

// True only for a quantity the meter measures whose current reading came over the controller's
// link.
bool MonitoringSnapshot::relayed(Quantity quantity) const
{
    const Reading &taken = reading(quantity);
    return measuredValue(quantity).device == Device::Meter && taken.current &&
           taken.source == Device::Controller;
}

bool MonitoringSnapshot::meterRelayed() const
{
    return std::ranges::any_of(
        measuredValues, [this](const MeasuredValue &value) { return relayed(value.quantity); });
}

// The initialisers rely on declaration order. m_pollCycle binds to m_values, and m_commands and
// m_poller dereference m_link, which is declared first.
MonitoringCore::MonitoringCore(std::unique_ptr<DeviceLink> link,
                               std::function<void(std::uint8_t)> highlight, QObject *parent)
    : QObject(parent)
    , m_link(std::move(link))
    , m_pollCycle(m_values, std::move(highlight))
    , m_commands(*m_link)
    , m_poller(*m_link, [this](LinkSession &session) { return poll(session); })
{
    connect(&m_poller, &Poller::cycleEnded, this, &MonitoringCore::onCycleEnded);
    connect(m_link.get(), &DeviceLink::linkLost, this, &MonitoringCore::onLinkLost);
}

MonitoringCore::~MonitoringCore() = default;

void MonitoringCore::setMeasurementLog(std::unique_ptr<MeasurementLog> log)
{
    m_log = std::move(log);
}

void MonitoringCore::connected(Device device)
{
    // Resets the delay to FirstRetryDelayMs, clears toldFailure and sets answered to false, so a
    // new link starts its backoff afresh.
    retry(device) = Retry();
    retry(device).kept = true;
    m_linkStatus.connected(device);
    linksChanged();
}

void MonitoringCore::keepConnected(Device device)
{
    retry(device) = Retry();
    retry(device).kept = true;
    // Sets nextAttemptMs to the current time, so the due check (now >= nextAttemptMs) passes at
    // the next tick. No snapshot is emitted here.
    retry(device).nextAttemptMs = m_link->clock().elapsedMs();
}

void MonitoringCore::closed(Device device, LinkStatus::Closing why)
{
    // Clearing kept stops the retries. The delay and toldFailure stay until the next connected or
    // keepConnected.
    retry(device).kept = false;
    m_linkStatus.closed(device, currentLocalDateTime(), why);
    m_readings.deviceStopped(device);
    linksChanged();
}

bool MonitoringCore::retrying() const
{
    return std::ranges::any_of(m_retries, &Retry::kept);
}

QCoro::Task<bool> MonitoringCore::poll(LinkSession &session)
{
    // Reconnecting first lets a link that comes back in this tick be polled in the same cycle.
    co_await connectLostLinks(session);
    const bool linkUp = session.isUp(Route::MeterPort) || session.isUp(Route::ControllerLan);
    // With nothing to connect again, the cycle makes its own attempt at the controller.
    m_cycleRan = !session.cancelled() && (linkUp || !retrying());
    bool goOn = false;
    if (m_cycleRan)
        goOn = co_await m_pollCycle.run(session, m_controllerHost);
    // With the links down, polling goes on while one is to be connected again.
    co_return !session.cancelled() && !m_link->clock().waitsAbandoned() && (goOn || retrying());
}

QCoro::Task<> MonitoringCore::connectLostLinks(LinkSession &session)
{
    const std::int64_t now = m_link->clock().elapsedMs();
    const auto due = [this, now](Device device) {
        const Retry &lost = retry(device);
        return lost.kept && now >= lost.nextAttemptMs;
    };
    // The meter's connect is not awaited. The controller is tried only when a host is set, and not
    // after a cancel during the meter's attempt.
    if (!session.isUp(Route::MeterPort) && due(Device::Meter))
        attempted(Device::Meter, m_commands.connectMeter(session));
    if (!session.cancelled() && !session.isUp(Route::ControllerLan) &&
        !m_controllerHost.isEmpty() && due(Device::Controller))
        attempted(Device::Controller,
                  co_await m_commands.connectController(session, m_controllerHost));
}

void MonitoringCore::attempted(Device device, const CommandOutcome &outcome)
{
    Retry &lost = retry(device);
    if (outcome.done) {
        // Back, but not yet proven: the delay and the reason told stay until it answers.
        lost.answered = false;
        m_linkStatus.connected(device);
        linksChanged();
        return;
    }
    // An attempt that the ending program cut short failed for no reason of its own.
    if (outcome.error.isEmpty())
        return;
    lost.nextAttemptMs = m_link->clock().elapsedMs() + lost.delayMs;
    const std::int64_t delayMs = lost.delayMs;
    lost.delayMs = std::min(2 * lost.delayMs, LongestRetryDelayMs);
    // A repeated reason is not reported again, but the delay has still grown.
    if (outcome.error == lost.toldFailure)
        return;
    lost.toldFailure = outcome.error;
    emit retryFailed(device, outcome.error, delayMs);
}

void MonitoringCore::onCycleEnded()
{
    const QDateTime now = currentLocalDateTime();
    // When no cycle ran, Readings and LinkStatus are left as they are, but the links are still
    // taken and a snapshot is emitted.
    if (m_cycleRan) {
        // Over its own link: the meter's values relayed by the controller do not bring the
        // meter's port back.
        const bool ownLinkUp[] = {m_commands.meterPortOpen(), m_commands.controllerConnected()};
        for (const Device device : {Device::Meter, Device::Controller}) {
            Retry &link = retry(device);
            // The backoff resets only on the first answer after the link comes up. Later cycles
            // leave it alone.
            if (m_pollCycle.answered(device) && ownLinkUp[std::size_t(device)] && !link.answered) {
                link.answered = true;
                link.delayMs = FirstRetryDelayMs;
                link.toldFailure.clear();
            }
        }
        m_readings.cycleEnded(
            m_pollCycle.acceptedQuantities(), m_pollCycle.acceptedOutputs(Device::Meter),
            m_pollCycle.acceptedOutputs(Device::Controller), m_pollCycle.meterReadingsLink(), now);
        m_linkStatus.cycleEnded(now, m_pollCycle.answered(Device::Meter),
                                m_pollCycle.answered(Device::Controller));
    }
    // Availability before values: the publisher sends nothing of a device that is offline.
    takeLinks();
    if (m_cycleRan) {
        m_publishing.cycleEnded(m_pollCycle, m_values, now);
        if (m_log)
            m_log->record(loggedValues(m_pollCycle.acceptedQuantities(), m_values));
    }
    emit updated(snapshot());
}

void MonitoringCore::onLinkLost(Device device)
{
    m_linkStatus.lost(device, currentLocalDateTime(), m_commands.linkPlace(device));
    m_readings.deviceStopped(device);
    Retry &lost = retry(device);
    // A link that is not kept only has its status and readings updated.
    if (lost.kept) {
        // A link lost before its device answered failed again: the delay grows.
        lost.nextAttemptMs = m_link->clock().elapsedMs() + lost.delayMs;
        // For example, a link that answered has delayMs back at FirstRetryDelayMs, so its next
        // attempt follows after 5000 ms without doubling. If it drops again before answering, the
        // delay doubles.
        if (!lost.answered)
            lost.delayMs = std::min(2 * lost.delayMs, LongestRetryDelayMs);
        lost.answered = false;
    }
    linksChanged();
}

void MonitoringCore::takeLinks()
{
    m_linkStatus.update(m_commands.meterPortOpen(), m_commands.controllerConnected());
    m_publishing.linksChanged(m_linkStatus, m_pollCycle.meterReadingsLink());
}

void MonitoringCore::linksChanged()
{
    takeLinks();
    emit updated(snapshot());
}

MonitoringSnapshot MonitoringCore::snapshot() const
{
    // Copies the values and fills one Reading for each entry of the measured value table, plus the
    // output Readings and link states for both devices. The message uses the default QLocale.
    MonitoringSnapshot shot;
    shot.values = m_values;
    for (const MeasuredValue &value : measuredValues) {
        MonitoringSnapshot::Reading &reading = shot.quantities[std::size_t(value.quantity)];
        reading.current = m_readings.current(value.quantity);
        reading.taken = m_readings.lastTaken(value.quantity);
        reading.source = m_readings.source(value.quantity);
    }
    for (const Device device : {Device::Meter, Device::Controller}) {
        MonitoringSnapshot::Reading &outputs = shot.outputs[std::size_t(device)];
        outputs.current = m_readings.outputsCurrent(device);
        outputs.taken = m_readings.outputsTaken(device);
        outputs.source = m_readings.outputsSource(device);
        shot.links[std::size_t(device)] = m_linkStatus.state(device);
    }
    shot.linkMessage = m_linkStatus.message(QLocale(), m_commands.linkPlace(Device::Meter),
                                            m_commands.linkPlace(Device::Controller));
    return shot;
}
