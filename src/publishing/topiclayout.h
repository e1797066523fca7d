#pragma once

#include "publishedcycle.h"
#include "publishedquantity.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <array>
#include <vector>

// One retained message.
struct MqttMessage
{
    QByteArray topic;
    QByteArray payload;

    bool operator==(const MqttMessage &) const = default;
};

// The topics of one setup and what goes into them:
//   <prefix>/identity                       the setup id of the setup publishing there
//   <prefix>/status                         "online" while connected; "offline" as last will
//   <prefix>/meter/availability             "online" while the meter's link answers, else
//   <prefix>/controller/availability          "offline"
//   <prefix>/meter/<id>, .../controller/<id> a value as plain number, point as separator;
//                                            "None" for a reading the device did not have
//   <prefix>/meter/output1 ... output6       "ON" or "OFF"
//   <prefix>/controller/output1 ... output8
//   <prefix>/meter/time, .../controller/time the time of the device's last cycle (ISO 8601)
//   <prefix>/time                           the cycle's time, after its values
// and Home Assistant's discovery configurations, under "homeassistant/".
class TopicLayout
{
public:
    static constexpr QByteArrayView Online{"online"};
    static constexpr QByteArrayView Offline{"offline"};
    // What Home Assistant's MQTT sensor takes for an unknown state.
    static constexpr QByteArrayView NoValue{"None"};
    // Every topic is the prefix and at most this many bytes after it.
    static constexpr qsizetype LongestSuffixBytes = 64;

    // `outputNames` holds SettingsGlobals::OutputCount names, the meter's first.
    TopicLayout(QString prefix, QString setupId, QString setupName,
                std::vector<PublishedQuantity> quantities, QStringList outputNames);

    const std::vector<PublishedQuantity> &quantities() const { return m_quantities; }
    // "corvalen_<setup id>": the broker's client id, and the start of Home Assistant's ids and
    // of the discovery topics.
    QString nodeId() const;
    // The node id and the machine's name: the window and the service of one settings file
    // share it, while a copy of the file on another machine connects beside them, not in
    // their place.
    QByteArray clientId() const;

    QByteArray identityTopic() const;
    // Who publishes under the prefix, for <prefix>/identity: the setup id, the setup's name and
    // the machine's, as JSON.
    QByteArray identity() const;
    // Whether such a message is of this setup on this machine.
    bool isOwnIdentity(const QByteArray &identity) const;
    // The setup id in such a message.
    static QString setupIdOf(const QByteArray &identity);
    // Such a message in words: "reef on tankpc, setup id 0123456789ab".
    static QString describeIdentity(const QByteArray &identity);
    QByteArray statusTopic() const;
    QByteArray availabilityTopic(PublishedDevice device) const;
    QByteArray valueTopic(std::size_t quantity) const;
    // `output` counts from 0, the meter's outputs first.
    QByteArray outputTopic(std::size_t output) const;
    QByteArray timeTopic() const;
    QByteArray timeTopic(PublishedDevice device) const;

    // A sensor per quantity, a binary sensor per output and a "Last reading" per device, in
    // two devices.
    std::vector<MqttMessage> discovery() const;
    // Empty payloads for the discovery topics of programs that named them after the prefix
    // instead of the setup id, so Home Assistant drops those entities.
    std::vector<MqttMessage> prefixNamedDiscoveryRemovals() const;
    std::vector<MqttMessage> cycle(const PublishedCycle &cycle) const;

private:
    QByteArray deviceTopic(PublishedDevice device) const;
    QJsonObject deviceConfig(PublishedDevice device) const;
    QJsonObject entityConfig(const QString &objectId, const QString &name, PublishedDevice device,
                             const QByteArray &stateTopic) const;
    // The discovery topics by the node they go under.
    std::vector<QByteArray> discoveryTopics(const QByteArray &node) const;

    QString m_prefix;
    QString m_setupId;
    QString m_setupName;
    std::vector<PublishedQuantity> m_quantities;
    QStringList m_outputNames;
    // The topics every cycle publishes to, made once: a cycle comes about once a second.
    std::vector<QByteArray> m_valueTopics;
    std::array<QByteArray, SettingsGlobals::OutputCount> m_outputTopics;
    std::array<QByteArray, 2> m_deviceTimeTopics;
    QByteArray m_timeTopic;
};

// `value` with `decimals` digits after the point, rounded as the main window rounds it.
QByteArray valueText(double value, int decimals);
