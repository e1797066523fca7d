#pragma once

#include "brokerstate.h"
#include "mqttsettings.h"
#include "publishedquantity.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>
#include <memory>
#include <vector>

class BrokerSession;

// Publishes a setup's values to an MQTT broker, read-only, with Home Assistant's discovery
// configurations, so the values appear there without any YAML. Every message is retained and
// sent at QoS 1. The broker connection runs on a thread of its own: no call here waits for
// the network.
// While the broker is away the newest state of each value waits, and goes out once it is back;
// the cycles between are in the measurement log. A reading a device did not have (NaN,
// infinite, or its 65535) is published as unknown, never as a number.
class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    struct ConnectionTest
    {
        bool succeeded = false;
        // The broker's own words when it refused ("Connection Refused: not authorised."),
        // else why it could not be reached.
        QString text;
    };

    // With settings that name no broker nothing is published and the state stays Off.
    // `outputNames` holds the SettingsGlobals::OutputCount output names, the meter's first.
    MqttPublisher(const MqttSettings &settings, std::vector<PublishedQuantity> quantities,
                  QStringList outputNames, QObject *parent = nullptr);
    // Tells the broker the setup goes offline.
    ~MqttPublisher() override;

    // One poll cycle: the values it accepted by quantity id, the output states it read by
    // output index (0 to 5 the meter's, 6 to 13 the controller's). Values and states of a
    // device whose link is not available are left out.
    void publishCycle(const QDateTime &time, const QHash<QString, double> &values,
                      const QHash<int, bool> &outputStates);
    // Whether a device's link is up and answering. Both start as not available.
    void setAvailability(PublishedDevice device, bool available);

    BrokerState state() const { return m_state; }
    QString statusText() const { return m_statusText; }

    // Connects once with `settings` and says goodbye again, on a thread of the global pool;
    // gives up after ten seconds.
    static QFuture<ConnectionTest> testConnection(const MqttSettings &settings);

signals:
    // `reason` is why values do not go out, in a few words: the broker's own where it gave
    // some ("not authorized"). While connected, what the broker refused last, naming the
    // topic; empty while connecting, or connected without a refusal.
    void statusChanged(BrokerState state, const QString &text, const QString &reason);

private:
    void takeStatus(BrokerState state, const QString &text, const QString &reason);

    std::vector<PublishedQuantity> m_quantities;
    std::array<bool, 2> m_available{};
    QThread m_thread;
    std::unique_ptr<BrokerSession> m_session;
    BrokerState m_state = BrokerState::Off;
    QString m_statusText;
};
