#include "brokersession.h"

#include <mosquitto.h>

#include <QLoggingCategory>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

Q_LOGGING_CATEGORY(lcPublishing, "corvalen.publishing")

namespace {

// While connecting, the connection's time limit is checked every second; once connected the
// tick only lets the client send its pings, which the keep-alive wants every
// MosquittoClient::KeepAliveSeconds at the most, and a cycle's messages do as well.
constexpr std::chrono::milliseconds ConnectingTick{1000};
constexpr std::chrono::milliseconds ConnectedTick{5000};

// Holds back a socket's partial segments while corked, and sends what is held when uncorked:
// a cycle's messages leave in a few segments, not one each, so that the broker, and this
// thread for the acknowledgements, wake once for the lot.
void cork(int socket, bool corked)
{
#ifdef Q_OS_LINUX
    const int on = corked ? 1 : 0;
    ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
#else
    Q_UNUSED(socket);
    Q_UNUSED(corked);
#endif
}

} // namespace

BrokerSession::BrokerSession(MqttSettings settings, TopicLayout layout)
    : m_settings(std::move(settings))
    , m_layout(std::move(layout))
    // With a fixed id the broker drops a connection of ours it still believes alive when the
    // next one comes in, so that the old one's last will cannot come long after the new one
    // said "online".
    , m_clientId(m_layout.clientId())
    , m_keepAlive(this)
    , m_retry(this)
{
    connect(&m_keepAlive, &QTimer::timeout, this, &BrokerSession::checkConnection);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &BrokerSession::connectToBroker);
}

BrokerSession::~BrokerSession() = default;

void BrokerSession::start()
{
    m_reason = m_settings.problem;
    if (m_reason.isEmpty())
        m_reason = topicPrefixProblem(m_settings.topicPrefix);
    if (m_reason.isEmpty() && m_settings.setupId.isEmpty())
        m_reason = tr("the setup has no id");
    if (!m_reason.isEmpty()) {
        logReason(m_reason);
        report(BrokerState::Off);
        return;
    }
    connectToBroker();
}

void BrokerSession::stop()
{
    m_retry.stop();
    if (m_connected)
        publish({m_layout.statusTopic(), TopicLayout::Offline.toByteArray()});
    // Also while reading who holds the prefix: a last will then could take the holder offline.
    if (m_client && m_client->socket() >= 0)
        m_client->disconnect();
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
    const bool wasEmpty = m_outbox.empty();
    for (MqttMessage &message : m_layout.cycle(cycle))
        m_outbox.add(std::move(message));
    if (m_connected)
        afterClientCall(true);
    else if (wasEmpty)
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
    m_client->onAcknowledged = [this](int messageId, const QString &refusal) {
        m_outbox.acknowledged(messageId);
        const auto topic = m_topicOfMessage.find(messageId);
        if (topic == m_topicOfMessage.end())
            return;
        if (!refusal.isEmpty())
            m_newRefusals.emplace_back(topic->second, refusal);
        m_topicOfMessage.erase(topic);
    };
    m_client->onMessage = [this](const QByteArray &topic, const QByteArray &payload) {
        if (topic == m_layout.identityTopic())
            m_holder = payload;
        else if (topic == m_layout.statusTopic())
            m_holderStatus = payload;
    };
    m_client->onUnsubscribed = [this](int messageId) {
        if (messageId == m_holderRequest)
            m_holderRead = true;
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
    m_keepAlive.start(ConnectingTick);
    afterClientCall(true);
}

void BrokerSession::afterClientCall(bool succeeded)
{
    bool up = succeeded && !m_refused && m_client->socket() >= 0;
    if (up && m_accepted) {
        m_accepted = false;
        up = connectionAccepted();
    }
    if (up && m_holderRead) {
        m_holderRead = false;
        if (!holderRead())
            return;
        up = takePrefix();
    }
    if (up && m_connected) {
        takeRefusals();
        up = sendWaiting();
    }
    if (!up) {
        connectionLost();
        return;
    }
    m_writable->setEnabled(m_client->wantsWrite());
}

bool BrokerSession::connectionAccepted()
{
    m_holder.clear();
    m_holderStatus.clear();
    m_holderRequest = m_client->readRetained({m_layout.identityTopic(), m_layout.statusTopic()});
    return m_holderRequest.has_value();
}

bool BrokerSession::holderRead()
{
    if (m_holder.isEmpty() || m_layout.isOwnIdentity(m_holder) ||
        m_holderStatus != TopicLayout::Online)
        return true;
    // A goodbye, so that the last will cannot take the other setup offline.
    m_client->disconnect();
    connectionLost(tr("The prefix %1 is in use by another setup (%2)")
                       .arg(m_settings.topicPrefix, TopicLayout::describeIdentity(m_holder)));
    return false;
}

bool BrokerSession::takePrefix()
{
    m_connected = true;
    m_keepAlive.start(ConnectedTick);
    m_retryDelay = FirstRetryDelay;
    m_refusal.clear();
    m_loggedRefusals.clear();
    qCInfo(lcPublishing).noquote() << tr("Publishing to the MQTT broker %1 under %2")
                                          .arg(m_settings.brokerAddress(), m_settings.topicPrefix);
    m_loggedReason.clear();
    report(BrokerState::Connected);
    // The broker may have restarted without its retained messages: everything that describes
    // the setup goes again.
    std::vector<MqttMessage> messages{
        {m_layout.identityTopic(), m_layout.identity()},
        {m_layout.statusTopic(), TopicLayout::Online.toByteArray()},
    };
    // Removals first, so that Home Assistant has dropped an entity before its successor comes.
    for (std::vector<MqttMessage> part :
         {m_layout.prefixNamedDiscoveryRemovals(), m_layout.discovery()})
        std::move(part.begin(), part.end(), std::back_inserter(messages));
    for (const MqttMessage &message : messages) {
        if (!publish(message))
            return false;
    }
    return publishAvailability(PublishedDevice::Meter) &&
           publishAvailability(PublishedDevice::Controller);
}

void BrokerSession::takeRefusals()
{
    if (m_newRefusals.empty())
        return;
    for (const auto &[topic, refusal] : m_newRefusals) {
        m_refusal = tr("The broker refused %1: %2").arg(QString::fromUtf8(topic), refusal);
        // A rule of the broker's covers whole branches: one line for each.
        const QString branch = QString::fromUtf8(topic.left(topic.indexOf('/'))) + u' ' + refusal;
        if (!m_loggedRefusals.contains(branch)) {
            m_loggedRefusals.insert(branch);
            qCWarning(lcPublishing).noquote() << m_refusal;
        }
    }
    m_newRefusals.clear();
    report(BrokerState::Connected);
}

void BrokerSession::connectionLost(const QString &reason)
{
    m_reason = reason;
    if (m_reason.isEmpty() && m_client)
        m_reason = m_client->failure();
    if (m_reason.isEmpty())
        m_reason = tr("the connection was lost");
    logReason(m_reason);

    m_readable.reset();
    m_writable.reset();
    m_keepAlive.stop();
    // Not from inside one of its own callbacks: every caller has returned from the client.
    m_client.reset();
    m_connected = false;
    m_accepted = false;
    m_refused = false;
    m_holderRead = false;
    m_holderRequest.reset();
    m_newRefusals.clear();
    m_topicOfMessage.clear();
    m_outbox.connectionLost();

    m_retryIn = m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, LongestRetryDelay);
    m_retry.start(m_retryIn);
    report(BrokerState::Retrying);
}

bool BrokerSession::sendWaiting()
{
    if (!m_outbox.nextToSend())
        return true;
    const int socket = m_client->socket();
    cork(socket, true);
    bool sent = true;
    while (const MqttMessage *message = m_outbox.nextToSend()) {
        const std::optional<int> id = publish(*message);
        sent = id.has_value();
        if (!sent)
            break;
        m_outbox.sent(*id);
    }
    cork(socket, false);
    return sent;
}

std::optional<int> BrokerSession::publish(const MqttMessage &message)
{
    const std::optional<int> id = m_client->publish(message.topic, message.payload);
    if (id)
        m_topicOfMessage[*id] = message.topic;
    return id;
}

bool BrokerSession::publishAvailability(PublishedDevice device)
{
    const QByteArrayView state =
        m_available[std::size_t(device)] ? TopicLayout::Online : TopicLayout::Offline;
    return publish({m_layout.availabilityTopic(device), state.toByteArray()}).has_value();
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
    QString reason = m_reason;
    switch (state) {
    case BrokerState::Off:
        text = tr("Not publishing: %1").arg(m_reason);
        break;
    case BrokerState::Connecting:
        text = tr("Connecting to the MQTT broker %1").arg(address);
        reason.clear();
        break;
    case BrokerState::Connected:
        text = tr("Publishing to the MQTT broker %1").arg(address);
        reason = m_refusal;
        if (!m_refusal.isEmpty())
            text += QStringLiteral("; ") + m_refusal;
        break;
    case BrokerState::Retrying:
        text = tr("MQTT broker %1: %2; trying again in %3 s")
                   .arg(address, m_reason)
                   .arg(m_retryIn.count());
        break;
    }
    if (!m_connected && !m_outbox.empty())
        text += tr("; the newest values go out once it is back");
    emit statusChanged(state, text, reason);
}

void BrokerSession::logReason(const QString &reason)
{
    if (reason == m_loggedReason)
        return;
    m_loggedReason = reason;
    qCWarning(lcPublishing).noquote()
        << tr("Not publishing to the MQTT broker %1: %2").arg(m_settings.brokerAddress(), reason);
}
