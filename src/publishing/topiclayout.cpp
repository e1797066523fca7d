/*
 * Builds the MQTT topics and payloads of one setup from its prefix, setup id, quantities and
 * output names. The constructor makes the topics each cycle uses once, and cycle() turns a
 * PublishedCycle into value, output and time messages on them. discovery() makes Home Assistant's
 * configuration messages, whose topics, unique ids and device identifiers all start from nodeId(),
 * so they follow the setup id rather than the prefix. identity(), isOwnIdentity(), setupIdOf() and
 * describeIdentity() make and read the JSON of <prefix>/identity.
 */
#include "topiclayout.h"

#include "valueformat.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>

#include <array>
#include <cmath>

namespace {

const QByteArray DiscoveryPrefix = "homeassistant";

QByteArray deviceName(PublishedDevice device)
{
    return device == PublishedDevice::Meter ? "meter" : "controller";
}

// Outputs count from 1 within their device, as on the devices' own output windows.
int numberWithinDevice(std::size_t output)
{
    // The controller's outputs follow the meter's, so index MeterOutputCount is the controller's
    // output 1.
    const std::size_t first =
        deviceOfOutput(output) == PublishedDevice::Meter ? 0 : SettingsGlobals::MeterOutputCount;
    return int(output - first) + 1;
}

// E.g. "meter_output1", or "controller_output2" for the controller's second output.
QString outputObjectId(std::size_t output)
{
    return QString::fromLatin1(deviceName(deviceOfOutput(output))) + QStringLiteral("_output") +
           QString::number(numberWithinDevice(output));
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// E.g. "meter_<id>" for a meter quantity; the device name keeps equal ids of the two devices
// apart.
QString quantityObjectId(const PublishedQuantity &quantity)
{
    return QString::fromLatin1(deviceName(quantity.device)) + u'_' + quantity.id;
}

QString lastReadingObjectId(PublishedDevice device)
{
    return QString::fromLatin1(deviceName(device)) + QStringLiteral("_last_reading");
}

// E.g. "homeassistant/sensor/<node>/meter_<id>/config".
QByteArray discoveryTopic(const char *component, const QByteArray &node, const QString &objectId)
{
    return DiscoveryPrefix + '/' + component + '/' + node + '/' + objectId.toUtf8() + "/config";
}

constexpr std::array Devices{PublishedDevice::Meter, PublishedDevice::Controller};

} // namespace

TopicLayout::TopicLayout(QString prefix, QString setupId, QString setupName,
                         std::vector<PublishedQuantity> quantities, QStringList outputNames)
    : m_prefix(std::move(prefix))
    , m_setupId(std::move(setupId))
    , m_setupName(std::move(setupName))
    , m_quantities(std::move(quantities))
    , m_outputNames(std::move(outputNames))
{
    // Made in the order of m_quantities, so valueTopic(index) is the topic of cycle.values[index].
    for (std::size_t index = 0; index < m_quantities.size(); ++index) {
        const PublishedQuantity &quantity = m_quantities[index];
        m_valueTopics.push_back(deviceTopic(quantity.device) + '/' + quantity.id.toUtf8());
    }
    for (std::size_t output = 0; output < SettingsGlobals::OutputCount; ++output)
        m_outputTopics[output] = deviceTopic(deviceOfOutput(output)) + "/output" +
                                 QByteArray::number(numberWithinDevice(output));
    for (const PublishedDevice device : Devices)
        m_deviceTimeTopics[std::size_t(device)] = deviceTopic(device) + "/time";
    m_timeTopic = m_prefix.toUtf8() + "/time";
}

QByteArray TopicLayout::identityTopic() const
{
    return m_prefix.toUtf8() + "/identity";
}

QByteArray TopicLayout::identity() const
{
    return compactJson({
        {QStringLiteral("setup_id"), m_setupId},
        {QStringLiteral("setup_name"), m_setupName},
        {QStringLiteral("host"), QSysInfo::machineHostName()},
    });
}

// Both the setup id and this machine's name must match, so a copy of the settings file on another
// machine, which has the same setup id, is not taken for this setup.
bool TopicLayout::isOwnIdentity(const QByteArray &identity) const
{
    const QJsonDocument document = QJsonDocument::fromJson(identity);
    return document[QStringLiteral("setup_id")].toString() == m_setupId &&
           document[QStringLiteral("host")].toString() == QSysInfo::machineHostName();
}

QString TopicLayout::setupIdOf(const QByteArray &identity)
{
    return QJsonDocument::fromJson(identity)[QStringLiteral("setup_id")].toString();
}

// A missing key shows as an empty part of the text.
QString TopicLayout::describeIdentity(const QByteArray &identity)
{
    const QJsonDocument document = QJsonDocument::fromJson(identity);
    return QCoreApplication::translate("TopicLayout", "%1 on %2, setup id %3")
        .arg(document[QStringLiteral("setup_name")].toString(),
             document[QStringLiteral("host")].toString(), setupIdOf(identity));
}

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
    return m_valueTopics.at(quantity);
}

QByteArray TopicLayout::outputTopic(std::size_t output) const
{
    return m_outputTopics.at(output);
}

QByteArray TopicLayout::timeTopic() const
{
    return m_timeTopic;
}

QByteArray TopicLayout::timeTopic(PublishedDevice device) const
{
    return m_deviceTimeTopics.at(std::size_t(device));
}

std::vector<MqttMessage> TopicLayout::discovery() const
{
    std::vector<MqttMessage> messages;
    // The node is the setup id's, not the prefix's, so a changed prefix republishes the same
    // discovery topics with new state topics.
    const QByteArray node = nodeId().toUtf8();
    for (std::size_t index = 0; index < m_quantities.size(); ++index) {
        const PublishedQuantity &quantity = m_quantities[index];
        const QString objectId = quantityObjectId(quantity);
        QJsonObject config =
            entityConfig(objectId, quantity.name, quantity.device, valueTopic(index));
        if (!quantity.unit.isEmpty())
            config[QStringLiteral("unit_of_measurement")] = quantity.unit;
        if (!quantity.deviceClass.isEmpty())
            config[QStringLiteral("device_class")] = quantity.deviceClass;
        config[QStringLiteral("state_class")] = QStringLiteral("measurement");
        config[QStringLiteral("suggested_display_precision")] = quantity.decimals;
        messages.push_back({discoveryTopic("sensor", node, objectId), compactJson(config)});
    }
    for (std::size_t output = 0; output < SettingsGlobals::OutputCount; ++output) {
        const QString objectId = outputObjectId(output);
        // QStringList::value() gives an empty name when fewer names than outputs were passed.
        QJsonObject config = entityConfig(objectId, m_outputNames.value(qsizetype(output)),
                                          deviceOfOutput(output), outputTopic(output));
        config[QStringLiteral("payload_on")] = QStringLiteral("ON");
        config[QStringLiteral("payload_off")] = QStringLiteral("OFF");
        messages.push_back({discoveryTopic("binary_sensor", node, objectId), compactJson(config)});
    }
    // One timestamp sensor per device, shown among Home Assistant's diagnostic entities.
    for (const PublishedDevice device : Devices) {
        const QString objectId = lastReadingObjectId(device);
        QJsonObject config =
            entityConfig(objectId, QStringLiteral("Last reading"), device, timeTopic(device));
        config[QStringLiteral("device_class")] = QStringLiteral("timestamp");
        config[QStringLiteral("entity_category")] = QStringLiteral("diagnostic");
        messages.push_back({discoveryTopic("sensor", node, objectId), compactJson(config)});
    }
    return messages;
}

// The node is the prefix with every character other than letters, digits, '_' and '-' replaced by
// '_': "corvalen/reef" gives "corvalen_reef". An empty retained payload removes the retained
// configuration, and Home Assistant then removes the entity.
std::vector<MqttMessage> TopicLayout::prefixNamedDiscoveryRemovals() const
{
    static const QRegularExpression unwanted(QStringLiteral("[^A-Za-z0-9_-]"));
    QString node = m_prefix;
    node.replace(unwanted, QStringLiteral("_"));
    std::vector<MqttMessage> messages;
    for (const QByteArray &topic : discoveryTopics(node.toUtf8()))
        messages.push_back({topic, {}});
    return messages;
}

// Covers the quantity and output entities only, in the order discovery() makes them.
std::vector<QByteArray> TopicLayout::discoveryTopics(const QByteArray &node) const
{
    std::vector<QByteArray> topics;
    for (const PublishedQuantity &quantity : m_quantities)
        topics.push_back(discoveryTopic("sensor", node, quantityObjectId(quantity)));
    for (std::size_t output = 0; output < SettingsGlobals::OutputCount; ++output)
        topics.push_back(discoveryTopic("binary_sensor", node, outputObjectId(output)));
    return topics;
}

std::vector<MqttMessage> TopicLayout::cycle(const PublishedCycle &cycle) const
{
    std::vector<MqttMessage> messages;
    // The devices the cycle has something of.
    std::array<bool, Devices.size()> heard{};
    // Bounded by both sizes: a values vector shorter than the quantities leaves the trailing
    // quantities unpublished this cycle.
    for (std::size_t index = 0; index < m_quantities.size() && index < cycle.values.size();
         ++index) {
        const std::optional<double> value = cycle.values[index];
        // An empty value was not accepted and publishes nothing; a NaN publishes NoValue so the
        // sensor becomes unknown.
        if (!value)
            continue;
        const PublishedQuantity &quantity = m_quantities[index];
        messages.push_back({valueTopic(index), std::isnan(*value)
                                                   ? NoValue.toByteArray()
                                                   : valueText(*value, quantity.decimals)});
        heard[std::size_t(quantity.device)] = true;
    }
    // Only outputs whose state was read are published; the others keep their retained state.
    for (std::size_t output = 0; output < SettingsGlobals::OutputCount; ++output) {
        if (!cycle.outputsRead[output])
            continue;
        messages.push_back({outputTopic(output), cycle.outputsOn[output] ? "ON" : "OFF"});
        heard[std::size_t(deviceOfOutput(output))] = true;
    }
    // A local time alone would leave its offset out, and so the moment unknown.
    const QDateTime withOffset = cycle.time.toOffsetFromUtc(cycle.time.offsetFromUtc());
    // ISODateWithMs gives milliseconds and, from the offset made above, a "+hh:mm" suffix.
    const QByteArray time = withOffset.toString(Qt::ISODateWithMs).toUtf8();
    // A device's time moves only when the cycle had a value or an output of it, so a device whose
    // link was down keeps the time of its last reading.
    for (const PublishedDevice device : Devices) {
        if (heard[std::size_t(device)])
            messages.push_back({timeTopic(device), time});
    }
    // Pushed last so it follows every other message of the cycle.
    messages.push_back({timeTopic(), time});
    return messages;
}

QByteArray TopicLayout::deviceTopic(PublishedDevice device) const
{
    return m_prefix.toUtf8() + '/' + deviceName(device);
}

QString TopicLayout::nodeId() const
{
    return QStringLiteral("corvalen_") + m_setupId;
}

QByteArray TopicLayout::clientId() const
{
    // The host name is cut to 32 characters before the replacement, and every character other than
    // letters, digits, '_' and '-' becomes '_': "tank pc.local" gives "tank_pc_local".
    static const QRegularExpression unwanted(QStringLiteral("[^A-Za-z0-9_-]"));
    constexpr qsizetype LongestHostPart = 32;
    QString host = QSysInfo::machineHostName().left(LongestHostPart);
    return (nodeId() + u'_' + host.replace(unwanted, QStringLiteral("_"))).toUtf8();
}

QJsonObject TopicLayout::deviceConfig(PublishedDevice device) const
{
    const QString model =
        device == PublishedDevice::Meter ? QStringLiteral("VELM") : QStringLiteral("DOVIK");
    // The identifier is the node id and the device name, so each setup's two devices stay apart in
    // Home Assistant across prefix changes.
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
    // The unique id is the node id and the object id, e.g. nodeId() + "_meter_<id>";
    // availability_mode "all" makes the entity unavailable when either availability topic is not
    // online.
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
    // Two decimals give "0.00"; zero or fewer give "0". The C locale is passed, whose decimal
    // separator is the point.
    const QString pattern =
        decimals > 0 ? QStringLiteral("0.") + QString(decimals, u'0') : QStringLiteral("0");
    return formatFloat(pattern, value, QLocale::c()).toUtf8();
}
