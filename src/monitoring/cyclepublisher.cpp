#include "cyclepublisher.h"

#include "linkstatus.h"
#include "measuredvalues.h"
#include "mqttpublisher.h"
#include "pollcycle.h"
#include "settingspath.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>

#include <cstring>

namespace {

// The digits after the point of a display pattern such as "#0.00".
int decimalsOf(const char *pattern)
{
    const char *point = std::strchr(pattern, '.');
    return point ? int(std::strlen(point + 1)) : 0;
}

// Home Assistant names an entity for what it measures, as the export's column does, or the
// enlarged window where the value has no column; the main window's short labels ("GH" over the
// third pH probe on salt water) say too little there.
const char *publishedName(const MeasuredValue &value)
{
    if (value.exportHeading)
        return value.exportHeading;
    return value.enlargedHeading ? value.enlargedHeading : value.heading;
}

PublishedDevice publishedDevice(Device device)
{
    return device == Device::Meter ? PublishedDevice::Meter : PublishedDevice::Controller;
}

// The folder's path with links resolved where it exists. QFileInfo's own comparison takes any
// two folders that do not exist for the same one.
QString comparablePath(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

std::vector<PublishedQuantity> CyclePublisher::publishedQuantities()
{
    std::vector<PublishedQuantity> quantities;
    for (const MeasuredValue &value : measuredValues) {
        quantities.push_back({
            .id = QString::fromLatin1(value.logColumn),
            .name = QString::fromUtf8(publishedName(value)),
            .unit = QString::fromUtf8(value.unit),
            .deviceClass = QString::fromUtf8(value.homeAssistantClass),
            .decimals = decimalsOf(value.pattern),
            .device = publishedDevice(value.device),
        });
    }
    return quantities;
}

QString CyclePublisher::setupName(const QString &folder)
{
    // The default folder is the user's configuration folder, whose name (".config") tells one
    // desk from another no better than any other's: there the machine names the setup.
    if (comparablePath(folder) == comparablePath(settingsFolder()))
        return QSysInfo::machineHostName();
    return QFileInfo(folder).fileName();
}

CyclePublisher::CyclePublisher(QObject *parent)
    : QObject(parent)
{}

CyclePublisher::~CyclePublisher() = default;

void CyclePublisher::start(const MqttSettings &settings, const OutputNames &outputNames)
{
    // The new connection takes the old one's client id: the old one leaves first, so that its
    // goodbye cannot end the new one.
    m_publisher.reset();
    m_publisher = std::make_unique<MqttPublisher>(
        settings, publishedQuantities(), QStringList(outputNames.begin(), outputNames.end()));
    connect(m_publisher.get(), &MqttPublisher::statusChanged, this, &CyclePublisher::statusChanged);
    m_told = {};
    m_ended = false;
    tellAvailability();
    // A new publisher has heard nothing from its broker yet, so knows no reason.
    emit statusChanged(m_publisher->state(), m_publisher->statusText(), QString());
}

void CyclePublisher::linksChanged(const LinkStatus &status, Device meterReadingsLink)
{
    if (m_ended)
        return;
    const auto up = [&status](Device device) {
        return status.state(device) == LinkStatus::State::Up;
    };
    // With its own port closed, the meter's readings come in the controller's measurement
    // block, and are as current as the controller's link.
    m_online[std::size_t(Device::Meter)] =
        up(Device::Meter) || (meterReadingsLink == Device::Controller && up(Device::Controller));
    m_online[std::size_t(Device::Controller)] = up(Device::Controller);
    tellAvailability();
}

void CyclePublisher::end()
{
    m_ended = true;
    m_online = {};
    tellAvailability();
}

void CyclePublisher::cycleEnded(const PollCycle &cycle, const MeasuredValues &values,
                                const QDateTime &when)
{
    // Once the broker was told that both devices are offline, nothing follows.
    if (!m_publisher || m_ended)
        return;
    QHash<QString, double> accepted;
    for (const Quantity quantity : cycle.acceptedQuantities()) {
        const MeasuredValue &value = measuredValue(quantity);
        accepted.insert(QString::fromLatin1(value.logColumn), value.reading(values));
    }
    QHash<int, bool> outputStates;
    if (cycle.acceptedOutputs(Device::Meter)) {
        for (std::size_t i = 0; i < values.MeterOutputStates.size(); ++i)
            outputStates.insert(int(i), values.meterOutputOn(i));
    }
    if (cycle.acceptedOutputs(Device::Controller)) {
        for (std::size_t i = 0; i < values.ControllerOutputStates.size(); ++i)
            outputStates.insert(SettingsGlobals::MeterOutputCount + int(i),
                                values.controllerOutputOn(i));
    }
    // A cycle that reached neither device has nothing to tell.
    if (!accepted.isEmpty() || !outputStates.isEmpty())
        m_publisher->publishCycle(when, accepted, outputStates);
}

BrokerState CyclePublisher::state() const
{
    return m_publisher ? m_publisher->state() : BrokerState::Off;
}

QString CyclePublisher::statusText() const
{
    return m_publisher ? m_publisher->statusText() : QString();
}

void CyclePublisher::tellAvailability()
{
    if (!m_publisher)
        return;
    for (const Device device : {Device::Meter, Device::Controller}) {
        const std::size_t index = std::size_t(device);
        if (m_told[index] == m_online[index])
            continue;
        m_publisher->setAvailability(publishedDevice(device), m_online[index]);
        m_told[index] = m_online[index];
    }
}
