#pragma once

#include "monitoringcore.h"
#include "settingsglobals.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <array>
#include <memory>

class DeviceLink;
class MeasurementLog;

Q_DECLARE_LOGGING_CATEGORY(lcService)

// Polls the meter and the controller with no window, as the settings file in its folder sets
// them up: the meter on its serial port, the controller at the address "DOVIK Active Network
// port" chooses. Every cycle goes to the measurement log, and to the MQTT broker the file's
// [MQTT] section names. Both devices are kept connected: one that is down is tried again at a
// poll tick, at growing intervals (see MonitoringCore), so a device that is away is not flooded
// with attempts, nor the system log with their failures: each reason is told once.
class MonitoringService : public QObject
{
    Q_OBJECT
public:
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

    Poller &poller() { return m_core.poller(); }
    const LinkStatus &linkStatus() const { return m_core.linkStatus(); }
    const CyclePublisher &publishing() const { return m_core.publishing(); }
    const MeasuredValues &values() const { return m_core.values(); }
    MonitoringSnapshot snapshot() const { return m_core.snapshot(); }
    // The controller's address, as the settings file chooses it.
    QString controllerHost() const { return m_core.controllerHost(); }

private:
    // Tells the system log what changed in the links.
    void tell(const MonitoringSnapshot &snapshot);

    QString m_settingsFolder;
    SettingsGlobals m_settings;
    std::array<LinkStatus::State, 2> m_toldStates{LinkStatus::State::Down, LinkStatus::State::Down};
    QString m_toldLinkMessage;
    MonitoringCore m_core;
};
