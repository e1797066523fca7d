#pragma once

#include "brokerstate.h"
#include "devicelink.h"
#include "mqttsettings.h"
#include "publishedquantity.h"
#include "settingsglobals.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class LinkStatus;
class MqttPublisher;
class PollCycle;
struct MeasuredValues;

// Hands what the poll cycles accept to the MQTT publisher, and tells it which device is
// online. It knows no widget: the main window and the service share it.
class CyclePublisher : public QObject
{
    Q_OBJECT
public:
    using OutputNames = std::array<QString, SettingsGlobals::OutputCount>;

    // Every measured value as the broker describes it, from the measured value table.
    static std::vector<PublishedQuantity> publishedQuantities();
    // The setup's name for its topics and its devices in Home Assistant: the settings
    // folder's name, or the machine's for the default folder.
    static QString setupName(const QString &folder);

    explicit CyclePublisher(QObject *parent = nullptr);
    // Tells the broker the setup goes offline.
    ~CyclePublisher() override;

    // Publishes from now on with `settings`; a publisher already running says goodbye first.
    // Settings that name no broker end publishing.
    void start(const MqttSettings &settings, const OutputNames &outputNames);

    // The links as the status bar shows them. A device is online while the link its readings
    // come over is up and answering; lost, not answering, closed or down, it is offline.
    void linksChanged(const LinkStatus &status, Device meterReadingsLink);
    // Polling ends for good: both devices go offline and stay so, whatever links and cycles are
    // told after, until the next start().
    void end();
    // Publishes the values and output states the cycle accepted, as `values` holds them.
    // Call linksChanged() first: values of a device that is offline are not published.
    void cycleEnded(const PollCycle &cycle, const MeasuredValues &values, const QDateTime &when);

    BrokerState state() const;
    QString statusText() const;

signals:
    // `reason` is why values do not go out, in a few words, or what the broker refused of
    // them; empty while they go out, or with no broker set.
    void statusChanged(BrokerState state, const QString &text, const QString &reason);

private:
    void tellAvailability();

    std::unique_ptr<MqttPublisher> m_publisher;
    std::array<bool, 2> m_online{};
    // What the publisher was last told, per device; nothing before the first time.
    std::array<std::optional<bool>, 2> m_told;
    bool m_ended = false;
};
