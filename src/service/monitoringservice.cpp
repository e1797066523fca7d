#include "monitoringservice.h"

#include "clock.h"
#include "devicelink.h"
#include "inifile.h"
#include "measurementlog.h"
#include "settingspath.h"

#include <QDateTime>
#include <QLocale>

Q_LOGGING_CATEGORY(lcService, "corvalen.service", QtInfoMsg)

MonitoringService::MonitoringService(std::unique_ptr<DeviceLink> link, QString settingsFolder,
                                     std::unique_ptr<MeasurementLog> log, QObject *parent)
    : QObject(parent)
    , m_settingsFolder(std::move(settingsFolder))
    , m_core(std::move(link))
{
    // The log tells its trouble itself; that it is over, the service says.
    connect(log.get(), &MeasurementLog::statusChanged, this, [](const QString &text) {
        if (text.isEmpty())
            qCInfo(lcService).noquote() << tr("The measurement log is written again.");
    });
    m_core.setMeasurementLog(std::move(log));
    connect(&m_core, &MonitoringCore::updated, this, &MonitoringService::tell);
    connect(&m_core, &MonitoringCore::retryFailed, this,
            [](Device, const QString &reason, std::int64_t nextDelayMs) {
                qCWarning(lcService).noquote()
                    << tr("Trying again in %1 s, then less often, at least once a minute: %2")
                           .arg(nextDelayMs / 1000)
                           .arg(reason.simplified());
            });
}

MonitoringService::~MonitoringService() = default;

void MonitoringService::start()
{
    // Not const: publishing stores the setup id at its first use.
    IniFile ini(settingsFilePath(m_settingsFolder));
    if (!ini.errorString().isEmpty())
        qCWarning(lcService).noquote()
            << tr("%1; polling with the default settings.").arg(ini.errorString());
    readStartupSettings(ini, m_settings);
    m_core.commands().setPortNames(m_settings.MeterPortName, m_settings.ControllerPortName);
    const QString lanHost = chosenControllerHost(m_settings, QString());
    m_core.setControllerHost(lanHost);
    if (lanHost.isEmpty())
        qCWarning(lcService).noquote()
            << tr("\"DOVIK Active Network port\" %1 chooses no address: DOVIK is not polled.")
                   .arg(m_settings.ActiveNetworkPort);
    m_core.publishing().start(readMqttSettings(ini, CyclePublisher::setupName(m_settingsFolder)),
                              m_settings.OutputNames);
    const QString logPath = m_core.measurementLog()->filePath();
    if (lanHost.isEmpty())
        qCInfo(lcService).noquote()
            << tr("Polling VELM on %1; measurement log %2").arg(m_settings.MeterPortName, logPath);
    else
        qCInfo(lcService).noquote()
            << tr("Polling VELM on %1 and DOVIK at %2:%3; measurement log %4")
                   .arg(m_settings.MeterPortName, lanHost)
                   .arg(ControllerTcpPort)
                   .arg(logPath);
    m_core.keepConnected(Device::Meter);
    if (!lanHost.isEmpty())
        m_core.keepConnected(Device::Controller);
    m_core.poller().setPollFlag(true);
    m_core.poller().setPolling(true);
}

void MonitoringService::stop()
{
    m_core.poller().setPolling(false);
    // The cycle under way ends at the wait it is in, and what it took goes to the log and the
    // broker like any other cycle's; only then do the devices go offline.
    m_core.link().clock().abandonWaits();
    m_core.publishing().end();
}

bool MonitoringService::finishLog()
{
    const MeasurementLog::Unstored unstored = m_core.measurementLog()->finish();
    if (unstored.count == 0)
        return true;
    const auto stamp = [](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-dd HH:mm:ss");
    };
    const QString what = unstored.count == 1
                             ? tr("1 measurement cycle was not stored")
                             : tr("%1 measurement cycles were not stored").arg(unstored.count);
    qCCritical(lcService).noquote()
        << tr("%1 (from %2 to %3): %4")
               .arg(what, stamp(unstored.fromMs), stamp(unstored.toMs), unstored.reason);
    return false;
}

void MonitoringService::tell(const MonitoringSnapshot &snapshot)
{
    // A link that came up is told once its device answered: one that connects and drops at
    // once is one failing link, told once, not a line for each time it came and went.
    bool changed = false;
    for (const Device device : {Device::Meter, Device::Controller}) {
        const LinkStatus::State state = snapshot.link(device);
        LinkStatus::State &told = m_toldStates[std::size_t(device)];
        if (state == told ||
            (state == LinkStatus::State::Up && !m_core.answeredSinceConnected(device)))
            continue;
        changed = true;
        told = state;
        if (state == LinkStatus::State::Up)
            qCInfo(lcService).noquote()
                << tr("%1: polling %2")
                       .arg(deviceName(device), m_core.commands().linkPlace(device));
    }
    if (changed && snapshot.linkMessage != m_toldLinkMessage && !snapshot.linkMessage.isEmpty())
        qCWarning(lcService).noquote() << snapshot.linkMessage;
    m_toldLinkMessage = snapshot.linkMessage;
}
