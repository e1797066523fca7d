#include "brokersession.h"

#include <mosquitto.h>

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPublishing, "corvalen.publishing")

namespace {

constexpr std::chrono::milliseconds KeepAliveTick{1000};

} // namespace

BrokerSession::BrokerSession(MqttSettings settings, TopicLayout layout)
    : m_settings(std::move(settings))
    , m_layout(std::move(layout))
    // With a fixed id the broker drops a connection of ours it still believes alive when the
    // next one comes in, so that the old one's last will cannot come long after the new one
    // said "online".
    , m_clientId(m_layout.nodeId().toUtf8())
    , m_keepAlive(this)
    , m_retry(this)
{
    m_keepAlive.setInterval(KeepAliveTick);
    connect(&m_keepAlive, &QTimer::timeout, this, &BrokerSession::checkConnection);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &BrokerSession::connectToBroker);
}

BrokerSession::~BrokerSession() = default;

void BrokerSession::start()
{
    if (mosquitto_pub_topic_check(m_layout.statusTopic().constData()) != MOSQ_ERR_SUCCESS) {
        m_reason = tr("the topic prefix \"%1\" cannot be published to: it holds '+' or '#'")
                       .arg(m_settings.topicPrefix);
        report(BrokerState::Off);
        return;
    }
    connectToBroker();
}

void BrokerSession::stop()
{
    m_retry.stop();
    if (m_connected) {
        publish({m_layout.statusTopic(), TopicLayout::Offline.toByteArray()});
        m_client->disconnect();
    }
    m_readable.reset();
    m_writable.reset();
    m_keepAlive.stop();
    m_client.reset();
    m_connected = false;
}

void BrokerSession::addCycle(const PublishedCycle &cycle)
{
    if (m_state == BrokerState::Off)
        return;
    const std::size_t dropped = m_outbox.add(cycle);
    if (dropped > 0) {
        m_dropped += dropped;
        qCWarning(lcPublishing) << "dropped the" << dropped
                                << "oldest cycles waiting for the broker";
    }
    if (m_connected)
        afterClientCall(true);
    else
        report(m_state);
}

void BrokerSession::setAvailability(PublishedDevice device, bool available)
{
    m_available[std::size_t(device)] = available;
    if (m_connected)
        afterClientCall(publishAvailability(device));
}

void BrokerSession::connectToBroker()
{
    m_client = std::make_unique<MosquittoClient>(m_settings, m_clientId, m_layout.statusTopic());
    m_client->onConnected = [this](bool accepted) {
        (accepted ? m_accepted : m_refused) = true;
    };
    m_client->onAcknowledged = [this](int messageId) {
        m_outbox.acknowledged(messageId);
    };
    m_attemptStarted.start();
    report(BrokerState::Connecting);
    if (!m_client->connectAsync()) {
        connectionLost();
        return;
    }

    const qintptr socket = m_client->socket();
    m_readable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    m_writable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    connect(m_readable.get(), &QSocketNotifier::activated, this,
            [this] { afterClientCall(m_client->loopRead()); });
    connect(m_writable.get(), &QSocketNotifier::activated, this,
            [this] { afterClientCall(m_client->loopWrite()); });
    m_keepAlive.start();
    afterClientCall(true);
}

void BrokerSession::afterClientCall(bool succeeded)
{
    bool up = succeeded && !m_refused && m_client->socket() >= 0;
    if (up && m_accepted) {
        m_accepted = false;
        up = connectionAccepted();
    }
    if (up && m_connected)
        up = sendWaiting();
    if (!up) {
        connectionLost();
        return;
    }
    m_writable->setEnabled(m_client->wantsWrite());
}

bool BrokerSession::connectionAccepted()
{
    m_connected = true;
    m_retryDelay = FirstRetryDelay;
    report(BrokerState::Connected);
    // The broker may have restarted without its retained messages: everything that describes
    // the setup goes again.
    if (!publish({m_layout.statusTopic(), TopicLayout::Online.toByteArray()}))
        return false;
    for (const MqttMessage &message : m_layout.discovery()) {
        if (!publish(message))
            return false;
    }
    return publishAvailability(PublishedDevice::Meter) &&
           publishAvailability(PublishedDevice::Controller);
}

void BrokerSession::connectionLost(const QString &reason)
{
    m_reason = reason;
    if (m_reason.isEmpty() && m_client)
        m_reason = m_client->failure();
    if (m_reason.isEmpty())
        m_reason = tr("the connection was lost");
    qCInfo(lcPublishing) << "broker" << m_settings.brokerAddress() << "lost:" << m_reason;

    m_readable.reset();
    m_writable.reset();
    m_keepAlive.stop();
    // Not from inside one of its own callbacks: every caller has returned from the client.
    m_client.reset();
    // A new outage counts its own dropped cycles.
    if (m_connected)
        m_dropped = 0;
    m_connected = false;
    m_accepted = false;
    m_refused = false;
    m_outbox.connectionLost();

    m_retryIn = m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, LongestRetryDelay);
    m_retry.start(m_retryIn);
    report(BrokerState::Retrying);
}

bool BrokerSession::sendWaiting()
{
    while (const PublishedCycle *cycle = m_outbox.nextToSend()) {
        std::vector<int> messageIds;
        for (const MqttMessage &message : m_layout.cycle(*cycle)) {
            const std::optional<int> id = m_client->publish(message.topic, message.payload);
            if (!id)
                return false;
            messageIds.push_back(*id);
        }
        m_outbox.sent(messageIds);
    }
    return true;
}

bool BrokerSession::publish(const MqttMessage &message)
{
    return m_client->publish(message.topic, message.payload).has_value();
}

bool BrokerSession::publishAvailability(PublishedDevice device)
{
    const QByteArrayView state =
        m_available[std::size_t(device)] ? TopicLayout::Online : TopicLayout::Offline;
    return publish({m_layout.availabilityTopic(device), state.toByteArray()});
}

void BrokerSession::checkConnection()
{
    if (!m_connected &&
        m_attemptStarted.hasExpired(std::chrono::milliseconds(ConnectTimeout).count())) {
        connectionLost(tr("no answer within %1 s").arg(ConnectTimeout.count()));
        return;
    }
    afterClientCall(m_client->loopMisc());
}

void BrokerSession::report(BrokerState state)
{
    m_state = state;
    const QString address = m_settings.brokerAddress();
    QString text;
    switch (state) {
    case BrokerState::Off:
        text = tr("Not publishing: %1").arg(m_reason);
        break;
    case BrokerState::Connecting:
        text = tr("Connecting to the MQTT broker %1").arg(address);
        break;
    case BrokerState::Connected:
        text = tr("Publishing to the MQTT broker %1").arg(address);
        break;
    case BrokerState::Retrying:
        text = tr("MQTT broker %1: %2; trying again in %3 s")
                   .arg(address, m_reason)
                   .arg(m_retryIn.count());
        break;
    }
    if (!m_connected && !m_outbox.empty())
        text += tr("; cycles waiting: %1").arg(m_outbox.size());
    if (m_dropped > 0)
        text += tr("; oldest cycles dropped: %1 (only the last 24 hours are kept)").arg(m_dropped);
    const bool failing = state == BrokerState::Off || state == BrokerState::Retrying;
    emit statusChanged(state, text, failing ? m_reason : QString());
}
