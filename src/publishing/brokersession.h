#pragma once

#include "brokerstate.h"
#include "mosquittoclient.h"
#include "mqttsettings.h"
#include "outbox.h"
#include "topiclayout.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The connection to the broker and what waits for it, on a thread of its own: libmosquitto's
// name lookup and TLS handshake may block, and nothing of that may reach a poll cycle or a
// window. Its socket runs on that thread's event loop rather than on libmosquitto's own
// thread, so this class alone decides when to try again, what waits meanwhile and what is
// dropped, and every libmosquitto call comes from one thread.
// A lost or refused connection is tried again after 1 s, then after twice the last delay, up
// to a minute; a connection the broker accepts starts over at 1 s. Each attempt uses a new
// client, so a message sent but not acknowledged on a lost connection goes out again from the
// outbox, and only from there.
// Before it publishes anything, a connection reads who holds the prefix: while another setup
// holds it and is online, this one leaves again and says so, rather than mixing its values
// with the other's.
// Each reason for not publishing is logged once, until it changes.
class BrokerSession : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds FirstRetryDelay{1};
    static constexpr std::chrono::seconds LongestRetryDelay{60};
    static constexpr std::chrono::seconds ConnectTimeout{20};

    BrokerSession(MqttSettings settings, TopicLayout layout);
    ~BrokerSession() override;

    void start();
    // Tells the broker the setup goes offline and says goodbye.
    void stop();
    void addCycle(const PublishedCycle &cycle);
    void setAvailability(PublishedDevice device, bool available);

signals:
    // `reason` is why the broker is not reached, or why nothing is published; while
    // connected, what the broker refused last. Empty while connecting.
    void statusChanged(BrokerState state, const QString &text, const QString &reason);

private:
    void connectToBroker();
    // After every call into the client: takes up what its callbacks left and keeps the
    // socket watched for writing while it has something to write.
    void afterClientCall(bool succeeded);
    // False when a message could not go out: the connection is gone.
    bool connectionAccepted();
    // The prefix's holder is known: takes the prefix, or leaves it to another setup, which
    // ends the connection.
    bool holderRead();
    bool takePrefix();
    void takeRefusals();
    // `reason` stands in for the client's own.
    void connectionLost(const QString &reason = {});
    bool sendWaiting();
    std::optional<int> publish(const MqttMessage &message);
    bool publishAvailability(PublishedDevice device);
    void checkConnection();
    void report(BrokerState state);
    void logReason(const QString &reason);

    MqttSettings m_settings;
    TopicLayout m_layout;
    QByteArray m_clientId;
    std::unique_ptr<MosquittoClient> m_client;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_keepAlive;
    QTimer m_retry;
    QElapsedTimer m_attemptStarted;
    // The delay of the attempt waited for, and of the one after it.
    std::chrono::seconds m_retryIn{};
    std::chrono::seconds m_retryDelay = FirstRetryDelay;
    Outbox m_outbox;
    std::array<bool, 2> m_available{};
    // What the client's callbacks said during the last call into it.
    bool m_accepted = false;
    bool m_refused = false;
    bool m_holderRead = false;
    std::vector<std::pair<QByteArray, QString>> m_newRefusals;
    // The prefix's holder, as its retained messages tell.
    std::optional<int> m_holderRequest;
    QByteArray m_holder;
    QByteArray m_holderStatus;
    // The topics of the messages not acknowledged yet, to say which one was refused.
    std::unordered_map<int, QByteArray> m_topicOfMessage;
    bool m_connected = false;
    BrokerState m_state = BrokerState::Off;
    QString m_reason;
    // The last refusal of a message while connected.
    QString m_refusal;
    QString m_loggedReason;
    // The refusals logged: a topic's first level with the broker's reason.
    QSet<QString> m_loggedRefusals;
};
