#pragma once

#include "cyclepublisher.h"
#include "devicecommands.h"
#include "linkstatus.h"
#include "measurements.h"
#include "pollcycle.h"
#include "poller.h"
#include "readings.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class DeviceLink;
class MeasurementLog;

// What the last poll cycles left to show, log or publish: the values, whether each reading is
// current and which link it came over, and the state of both links.
struct MonitoringSnapshot
{
    struct Reading
    {
        // Taken by one of the last two cycles, over a link that has not stopped since.
        bool current = false;
        // When it was taken; invalid before the first reading.
        QDateTime taken;
        // The link it came over: the meter's readings come over the controller's link while
        // the meter's own port is down.
        Device source = Device::Meter;

        // There is a reading, and it is not current.
        bool stale() const { return taken.isValid() && !current; }
    };

    MeasuredValues values;
    std::array<Reading, QuantityCount> quantities;
    // The output states of the meter and of the controller.
    std::array<Reading, 2> outputs;
    std::array<LinkStatus::State, 2> links{LinkStatus::State::Down, LinkStatus::State::Down};
    // One sentence per link that is not simply up or down.
    QString linkMessage;

    const Reading &reading(Quantity quantity) const { return quantities[std::size_t(quantity)]; }
    const Reading &outputsOf(Device device) const { return outputs[std::size_t(device)]; }
    LinkStatus::State link(Device device) const { return links[std::size_t(device)]; }
    // A current reading of the meter that the controller relayed.
    bool relayed(Quantity quantity) const;
    // The meter's current readings come relayed by the controller.
    bool meterRelayed() const;
};

// Polls the meter and the controller and keeps what the cycles bring: the measured values,
// which of them are current, the link states, the measurement log and the publisher. The main
// window paints its snapshots, the service logs them; neither handles a cycle's end, a lost or
// a closed link itself.
//
// A link that went away by itself, or one the service is to keep, is connected again at a
// poll tick: first FirstRetryDelayMs after the loss or the failed attempt, then after twice
// the last delay, up to LongestRetryDelayMs, until it is back or a command closes it. A link
// is back once its device answered a cycle: one that connects and drops again before that
// (a device that accepts and closes at once) keeps failing, with a growing delay.
class MonitoringCore : public QObject
{
    Q_OBJECT
public:
    static constexpr std::int64_t FirstRetryDelayMs = 5000;
    static constexpr std::int64_t LongestRetryDelayMs = 60000;

    // `highlight` is told each value as a cycle takes it (see PollCycle).
    MonitoringCore(
        std::unique_ptr<DeviceLink> link,
        std::function<void(std::uint8_t)> highlight = [](std::uint8_t) {},
        QObject *parent = nullptr);
    ~MonitoringCore() override;

    DeviceLink &link() const { return *m_link; }
    Poller &poller() { return m_poller; }
    const Poller &poller() const { return m_poller; }
    MeasuredValues &values() { return m_values; }
    const MeasuredValues &values() const { return m_values; }
    const PollCycle &pollCycle() const { return m_pollCycle; }
    DeviceCommands &commands() { return m_commands; }
    const DeviceCommands &commands() const { return m_commands; }
    const LinkStatus &linkStatus() const { return m_linkStatus; }
    const Readings &readings() const { return m_readings; }
    CyclePublisher &publishing() { return m_publishing; }
    const CyclePublisher &publishing() const { return m_publishing; }

    // The log every accepted value goes to; without one nothing is logged.
    void setMeasurementLog(std::unique_ptr<MeasurementLog> log);
    MeasurementLog *measurementLog() const { return m_log.get(); }

    // The controller's address for the poll cycles and the reconnection.
    void setControllerHost(const QString &host) { m_controllerHost = host; }
    QString controllerHost() const { return m_controllerHost; }

    // A connect brought the device's link up: from now on it is connected again whenever it
    // goes away by itself.
    void connected(Device device);
    // The device is to be connected at the next poll tick and kept so, as if it was lost.
    void keepConnected(Device device);
    // A command closed the device's link or ended its polling: it is not tried again.
    void closed(Device device, LinkStatus::Closing why);
    // Whether the device's link is tried again while it is down.
    bool keptConnected(Device device) const { return retry(device).kept; }
    // Whether the device answered a cycle since its link last came up.
    bool answeredSinceConnected(Device device) const { return retry(device).answered; }

    // Takes the links as they are now, tells the publisher and emits a snapshot.
    void linksChanged();
    MonitoringSnapshot snapshot() const;

signals:
    // The values, their freshness or the links changed: after a cycle, a lost, closed or
    // connected link, and at linksChanged().
    void updated(const MonitoringSnapshot &snapshot);
    // An attempt to connect a link again failed for a reason not told since the link was
    // last up; the next attempt comes after `nextDelayMs`.
    void retryFailed(Device device, const QString &reason, std::int64_t nextDelayMs);

private:
    struct Retry
    {
        bool kept = false;
        std::int64_t nextAttemptMs = 0;
        std::int64_t delayMs = FirstRetryDelayMs;
        // The last failure told, so that the same one is not told again.
        QString toldFailure;
        bool answered = false;
    };

    Retry &retry(Device device) { return m_retries[std::size_t(device)]; }
    const Retry &retry(Device device) const { return m_retries[std::size_t(device)]; }
    bool retrying() const;
    QCoro::Task<bool> poll(LinkSession &session);
    QCoro::Task<> connectLostLinks(LinkSession &session);
    void attempted(Device device, const CommandOutcome &outcome);
    void onCycleEnded();
    void onLinkLost(Device device);
    // The link status as the links are now, and the publisher's availability from it.
    void takeLinks();

    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<MeasurementLog> m_log;
    QString m_controllerHost;
    MeasuredValues m_values;
    PollCycle m_pollCycle;
    DeviceCommands m_commands;
    LinkStatus m_linkStatus;
    Readings m_readings;
    CyclePublisher m_publishing;
    std::array<Retry, 2> m_retries;
    // The last tick found a link up, or none to connect again, and ran a poll cycle.
    bool m_cycleRan = false;
    // Last, so that it goes first: its destructor ends a cycle under way, which still uses
    // all of the above.
    Poller m_poller;
};
