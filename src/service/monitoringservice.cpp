#include "monitoringservice.h"

#include "clock.h"
#include "devicelink.h"
#include "inifile.h"
#include "loggedvalues.h"
#include "measurementlog.h"
#include "settingspath.h"

#include <QDateTime>
#include <QLocale>

Q_LOGGING_CATEGORY(lcService, "corvalen.service", QtInfoMsg)

MonitoringService::MonitoringService(std::unique_ptr<DeviceLink> link, QString settingsFolder,
                                     std::unique_ptr<MeasurementLog> log, QObject *parent)
    : QObject(parent)
    , m_link(std::move(link))
    , m_settingsFolder(std::move(settingsFolder))
    , m_log(std::move(log))
    , m_pollCycle(m_values, [](std::uint8_t) {})
    , m_commands(*m_link)
    , m_poller(*m_link, [this](LinkSession &session) { return poll(session); })
{
    connect(&m_poller, &Poller::cycleEnded, this, &MonitoringService::onCycleEnded);
    connect(m_link.get(), &DeviceLink::linkLost, this, &MonitoringService::onLinkLost);
    connect(&m_publishing, &CyclePublisher::statusChanged, this,
            [told = QString()](BrokerState, const QString &text) mutable {
                if (text != told && !text.isEmpty())
                    qCInfo(lcService).noquote() << text;
                told = text;
            });
    connect(m_log.get(), &MeasurementLog::statusChanged, this, [](const QString &text) {
        if (text.isEmpty())
            qCInfo(lcService).noquote() << tr("The measurement log is written again.");
        else
            qCWarning(lcService).noquote() << text;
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
    m_commands.setPortNames(m_settings.MeterPortName, m_settings.ControllerPortName);
    m_lanHost = chosenControllerHost(m_settings, QString());
    if (m_lanHost.isEmpty())
        qCWarning(lcService).noquote()
            << tr("\"DOVIK Active Network port\" %1 chooses no address: DOVIK is not polled.")
                   .arg(m_settings.ActiveNetworkPort);
    m_publishing.start(readMqttSettings(ini, CyclePublisher::setupName(m_settingsFolder)),
                       m_settings.OutputNames);
    if (m_lanHost.isEmpty())
        qCInfo(lcService).noquote() << tr("Polling VELM on %1; measurement log %2")
                                           .arg(m_settings.MeterPortName, m_log->filePath());
    else
        qCInfo(lcService).noquote()
            << tr("Polling VELM on %1 and DOVIK at %2:%3; measurement log %4")
                   .arg(m_settings.MeterPortName, m_lanHost)
                   .arg(ControllerTcpPort)
                   .arg(m_log->filePath());
    m_poller.setPollFlag(true);
    m_poller.setPolling(true);
}

void MonitoringService::stop()
{
    m_poller.setPolling(false);
    // Offline first: the cycle that the abandoned waits end goes to the log, not to the broker.
    m_publishing.end();
    m_link->clock().abandonWaits();
}

bool MonitoringService::finishLog()
{
    const MeasurementLog::Unstored unstored = m_log->finish();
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

QCoro::Task<bool> MonitoringService::poll(LinkSession &session)
{
    co_await connectDownLinks(session);
    m_cycleRan = !session.cancelled() &&
                 (session.isUp(Route::MeterPort) || session.isUp(Route::ControllerLan));
    if (m_cycleRan)
        co_await m_pollCycle.run(session, m_lanHost);
    // Polling goes on with both links down: the next ticks connect them again.
    co_return !session.cancelled();
}

QCoro::Task<> MonitoringService::connectDownLinks(LinkSession &session)
{
    if (!session.isUp(Route::MeterPort) && attemptDue(m_reconnect[std::size_t(Device::Meter)]))
        connected(Device::Meter, m_commands.connectMeter(session));
    if (!session.cancelled() && !session.isUp(Route::ControllerLan) && !m_lanHost.isEmpty() &&
        attemptDue(m_reconnect[std::size_t(Device::Controller)]))
        connected(Device::Controller, co_await m_commands.connectController(session, m_lanHost));
}

bool MonitoringService::attemptDue(Reconnect &reconnect)
{
    const std::int64_t now = m_link->clock().elapsedMs();
    if (reconnect.lastAttemptMs && now - *reconnect.lastAttemptMs < ReconnectIntervalMs)
        return false;
    reconnect.lastAttemptMs = now;
    return true;
}

void MonitoringService::connected(Device device, const CommandOutcome &outcome)
{
    Reconnect &reconnect = m_reconnect[std::size_t(device)];
    if (outcome.done) {
        reconnect.lastFailure.clear();
        m_linkStatus.connected(device);
        linksChanged();
        return;
    }
    // A connect that the ending service cut short failed for no reason of its own.
    if (outcome.error.isEmpty() || outcome.error == reconnect.lastFailure)
        return;
    reconnect.lastFailure = outcome.error;
    qCWarning(lcService).noquote() << tr("%1; trying again every %2 s")
                                          .arg(outcome.error.simplified())
                                          .arg(ReconnectIntervalMs / 1000);
}

void MonitoringService::onCycleEnded()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (m_cycleRan)
        m_linkStatus.cycleEnded(now, m_pollCycle.answered(Device::Meter),
                                m_pollCycle.answered(Device::Controller));
    linksChanged();
    if (!m_cycleRan)
        return;
    m_log->record(loggedValues(m_pollCycle.acceptedQuantities(), m_values));
    m_publishing.cycleEnded(m_pollCycle, m_values, now);
}

void MonitoringService::onLinkLost(Device device)
{
    m_linkStatus.lost(device, QDateTime::currentDateTime(), m_commands.linkPlace(device));
    linksChanged();
}

void MonitoringService::linksChanged()
{
    m_linkStatus.update(m_commands.meterPortOpen(), m_commands.controllerConnected());
    m_publishing.linksChanged(m_linkStatus, m_pollCycle.meterReadingsLink());

    for (const Device device : {Device::Meter, Device::Controller}) {
        const LinkStatus::State state = m_linkStatus.state(device);
        LinkStatus::State &told = m_toldStates[std::size_t(device)];
        if (state == LinkStatus::State::Up && told != state)
            qCInfo(lcService).noquote()
                << tr("%1: polling %2").arg(deviceName(device), m_commands.linkPlace(device));
        told = state;
    }
    const QString message = m_linkStatus.message(QLocale(), m_commands.linkPlace(Device::Meter),
                                                 m_commands.linkPlace(Device::Controller));
    if (message != m_toldLinkMessage && !message.isEmpty())
        qCWarning(lcService).noquote() << message;
    m_toldLinkMessage = message;
}
