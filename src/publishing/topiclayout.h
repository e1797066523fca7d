#pragma once

#include "publishedcycle.h"
#include "publishedquantity.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <vector>

// One retained message.
struct MqttMessage
{
    QByteArray topic;
    QByteArray payload;

    bool operator==(const MqttMessage &) const = default;
};

// The topics of one setup and what goes into them:
//   <prefix>/status                         "online" while connected; "offline" as last will
//   <prefix>/meter/availability             "online" while the meter's link answers, else
//   <prefix>/controller/availability          "offline"
//   <prefix>/meter/<id>, .../controller/<id> a value as plain number, point as separator
//   <prefix>/meter/output1 ... output6       "ON" or "OFF"
//   <prefix>/controller/output1 ... output8
//   <prefix>/time                           the cycle's time (ISO 8601), after its values
// and Home Assistant's discovery configurations, under "homeassistant/".
class TopicLayout
{
public:
    static constexpr QByteArrayView Online{"online"};
    static constexpr QByteArrayView Offline{"offline"};

    // `outputNames` holds SettingsGlobals::OutputCount names, the meter's first.
    TopicLayout(QString prefix, QString setupName, std::vector<PublishedQuantity> quantities,
                QStringList outputNames);

    const std::vector<PublishedQuantity> &quantities() const { return m_quantities; }
    // The prefix in letters, digits, '_' and '-' only, as Home Assistant's ids and discovery
    // topics take it; unique to the setup as the prefix is.
    QString nodeId() const;

    QByteArray statusTopic() const;
    QByteArray availabilityTopic(PublishedDevice device) const;
    QByteArray valueTopic(std::size_t quantity) const;
    // `output` counts from 0, the meter's outputs first.
    QByteArray outputTopic(std::size_t output) const;
    QByteArray timeTopic() const;

    // A sensor per quantity and a binary sensor per output, in two devices.
    std::vector<MqttMessage> discovery() const;
    std::vector<MqttMessage> cycle(const PublishedCycle &cycle) const;

private:
    QByteArray deviceTopic(PublishedDevice device) const;
    QJsonObject deviceConfig(PublishedDevice device) const;
    QJsonObject entityConfig(const QString &objectId, const QString &name, PublishedDevice device,
                             const QByteArray &stateTopic) const;

    QString m_prefix;
    QString m_setupName;
    std::vector<PublishedQuantity> m_quantities;
    QStringList m_outputNames;
};

// `value` with `decimals` digits after the point, rounded as the main window rounds it.
QByteArray valueText(double value, int decimals);
