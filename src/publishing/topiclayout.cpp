#include "topiclayout.h"

#include "valueformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

namespace {

const QByteArray DiscoveryPrefix = "homeassistant";

QByteArray deviceName(PublishedDevice device)
{
    return device == PublishedDevice::Meter ? "meter" : "controller";
}

// Outputs count from 1 within their device, as on the devices' own output windows.
int numberWithinDevice(std::size_t output)
{
    const std::size_t first =
        deviceOfOutput(output) == PublishedDevice::Meter ? 0 : SettingsGlobals::MeterOutputCount;
    return int(output - first) + 1;
}

QString outputObjectId(std::size_t output)
{
    return QString::fromLatin1(deviceName(deviceOfOutput(output))) + QStringLiteral("_output") +
           QString::number(numberWithinDevice(output));
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TopicLayout::TopicLayout(QString prefix, QString setupName,
                         std::vector<PublishedQuantity> quantities, QStringList outputNames)
    : m_prefix(std::move(prefix))
    , m_setupName(std::move(setupName))
    , m_quantities(std::move(quantities))
    , m_outputNames(std::move(outputNames))
{}

QByteArray TopicLayout::statusTopic() const
{
    return m_prefix.toUtf8() + "/status";
}

QByteArray TopicLayout::availabilityTopic(PublishedDevice device) const
{
    return deviceTopic(device) + "/availability";
}

QByteArray TopicLayout::valueTopic(std::size_t quantity) const
{
    const PublishedQuantity &published = m_quantities.at(quantity);
    return deviceTopic(published.device) + '/' + published.id.toUtf8();
}

QByteArray TopicLayout::outputTopic(std::size_t output) const
{
    return deviceTopic(deviceOfOutput(output)) + "/output" +
           QByteArray::number(numberWithinDevice(output));
}

QByteArray TopicLayout::timeTopic() const
{
    return m_prefix.toUtf8() + "/time";
}

std::vector<MqttMessage> TopicLayout::discovery() const
{
    std::vector<MqttMessage> messages;
    const QByteArray node = nodeId().toUtf8();
    for (std::size_t index = 0; index < m_quantities.size(); ++index) {
        const PublishedQuantity &quantity = m_quantities[index];
        const QString objectId =
            QString::fromLatin1(deviceName(quantity.device)) + u'_' + quantity.id;
        QJsonObject config =
            entityConfig(objectId, quantity.name, quantity.device, valueTopic(index));
        if (!quantity.unit.isEmpty())
            config[QStringLiteral("unit_of_measurement")] = quantity.unit;
        if (!quantity.deviceClass.isEmpty())
            config[QStringLiteral("device_class")] = quantity.deviceClass;
        config[QStringLiteral("state_class")] = QStringLiteral("measurement");
        config[QStringLiteral("suggested_display_precision")] = quantity.decimals;
        messages.push_back(
            {DiscoveryPrefix + "/sensor/" + node + '/' + objectId.toUtf8() + "/config",
             compactJson(config)});
    }
    for (std::size_t output = 0; output < SettingsGlobals::OutputCount; ++output) {
        const QString objectId = outputObjectId(output);
        QJsonObject config = entityConfig(objectId, m_outputNames.value(qsizetype(output)),
                                          deviceOfOutput(output), outputTopic(output));
        config[QStringLiteral("payload_on")] = QStringLiteral("ON");
        config[QStringLiteral("payload_off")] = QStringLiteral("OFF");
        messages.push_back(
            {DiscoveryPrefix + "/binary_sensor/" + node + '/' + objectId.toUtf8() + "/config",
             compactJson(config)});
    }
    return messages;
}

std::vector<MqttMessage> TopicLayout::cycle(const PublishedCycle &cycle) const
{
    std::vector<MqttMessage> messages;
    for (std::size_t index = 0; index < m_quantities.size() && index < cycle.values.size();
         ++index) {
        if (const std::optional<double> value = cycle.values[index])
            messages.push_back(
                {valueTopic(index), valueText(*value, m_quantities[index].decimals)});
    }
    for (std::size_t output = 0; output < SettingsGlobals::OutputCount; ++output) {
        if (cycle.outputsRead[output])
            messages.push_back({outputTopic(output), cycle.outputsOn[output] ? "ON" : "OFF"});
    }
    // A local time alone would leave its offset out, and so the moment unknown.
    const QDateTime withOffset = cycle.time.toOffsetFromUtc(cycle.time.offsetFromUtc());
    messages.push_back({timeTopic(), withOffset.toString(Qt::ISODateWithMs).toUtf8()});
    return messages;
}

QByteArray TopicLayout::deviceTopic(PublishedDevice device) const
{
    return m_prefix.toUtf8() + '/' + deviceName(device);
}

QString TopicLayout::nodeId() const
{
    static const QRegularExpression unwanted(QStringLiteral("[^A-Za-z0-9_-]"));
    QString id = m_prefix;
    return id.replace(unwanted, QStringLiteral("_"));
}

QJsonObject TopicLayout::deviceConfig(PublishedDevice device) const
{
    const QString model =
        device == PublishedDevice::Meter ? QStringLiteral("VELM") : QStringLiteral("DOVIK");
    return {
        {QStringLiteral("identifiers"),
         QJsonArray{nodeId() + u'_' + QString::fromLatin1(deviceName(device))}},
        {QStringLiteral("name"), m_setupName + u' ' + model},
        {QStringLiteral("model"), model},
    };
}

QJsonObject TopicLayout::entityConfig(const QString &objectId, const QString &name,
                                      PublishedDevice device, const QByteArray &stateTopic) const
{
    // Both must be online: the setup's connection, which the broker's last will takes
    // offline, and the device's link.
    const QJsonArray availability{
        QJsonObject{{QStringLiteral("topic"), QString::fromUtf8(statusTopic())}},
        QJsonObject{{QStringLiteral("topic"), QString::fromUtf8(availabilityTopic(device))}},
    };
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("unique_id"), nodeId() + u'_' + objectId},
        {QStringLiteral("state_topic"), QString::fromUtf8(stateTopic)},
        {QStringLiteral("availability"), availability},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("device"), deviceConfig(device)},
    };
}

QByteArray valueText(double value, int decimals)
{
    const QString pattern =
        decimals > 0 ? QStringLiteral("0.") + QString(decimals, u'0') : QStringLiteral("0");
    return formatFloat(pattern, value, QLocale::c()).toUtf8();
}
