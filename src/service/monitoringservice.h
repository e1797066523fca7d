#pragma once

#include "cyclepublisher.h"
#include "devicecommands.h"
#include "linkstatus.h"
#include "measurements.h"
#include "pollcycle.h"
#include "poller.h"
#include "settingsglobals.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class DeviceLink;
class MeasurementLog;

Q_DECLARE_LOGGING_CATEGORY(lcService)

// Polls the meter and the controller with no window, as the settings file in its folder sets
// them up: the meter on its serial port, the controller at the address "DOVIK Active Network
// port" chooses. Every cycle goes to the measurement log, and to the MQTT broker the file's
// [MQTT] section names. A link that is down is connected again at a poll tick, no sooner
// than ReconnectIntervalMs after the last attempt, so a device that is away is not flooded
// with attempts, nor the system log with their failures: each reason is told once.
class MonitoringService : public QObject
{
    Q_OBJECT
public:
    static constexpr std::int64_t ReconnectIntervalMs = 5000;

    MonitoringService(std::unique_ptr<DeviceLink> link, QString settingsFolder,
                      std::unique_ptr<MeasurementLog> log, QObject *parent = nullptr);
    // Tells the broker the setup goes offline; the log, if finishLog() did not end it, stores
    // what it still can.
    ~MonitoringService() override;

    // Reads the settings file and starts polling; the first tick connects both devices.
    void start();
    // Ends polling for good: both devices go offline, and a cycle under way ends here, at the
    // wait it is in.
    void stop();
    // Tries once more to store what the log holds, and closes it; false, after telling the
    // system log how many cycles were not stored, from when to when and why, if some were not.
    bool finishLog();

    Poller &poller() { return m_poller; }
    const LinkStatus &linkStatus() const { return m_linkStatus; }
    const CyclePublisher &publishing() const { return m_publishing; }
    const MeasuredValues &values() const { return m_values; }
    // The controller's address, as the settings file chooses it.
    QString controllerHost() const { return m_lanHost; }

private:
    struct Reconnect
    {
        std::optional<std::int64_t> lastAttemptMs;
        // The last failure told, so that the same one is not told again.
        QString lastFailure;
    };

    QCoro::Task<bool> poll(LinkSession &session);
    QCoro::Task<> connectDownLinks(LinkSession &session);
    bool attemptDue(Reconnect &reconnect);
    void connected(Device device, const CommandOutcome &outcome);
    void onCycleEnded();
    void onLinkLost(Device device);
    // Takes the links as they are now, tells the publisher, and the system log what changed.
    void linksChanged();

    std::unique_ptr<DeviceLink> m_link;
    QString m_settingsFolder;
    std::unique_ptr<MeasurementLog> m_log;
    SettingsGlobals m_settings;
    QString m_lanHost;
    MeasuredValues m_values;
    PollCycle m_pollCycle;
    DeviceCommands m_commands;
    LinkStatus m_linkStatus;
    CyclePublisher m_publishing;
    std::array<Reconnect, 2> m_reconnect;
    std::array<LinkStatus::State, 2> m_toldStates{LinkStatus::State::Down, LinkStatus::State::Down};
    QString m_toldLinkMessage;
    // The last tick found a link up and ran a poll cycle.
    bool m_cycleRan = false;
    // Last, so that it goes first: its destructor ends a cycle under way, which still uses
    // all of the above.
    Poller m_poller;
};
