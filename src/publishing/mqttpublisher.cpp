/*
 * Turns each poll cycle into a PublishedCycle on the caller's thread and hands it, like
 * availability changes, to a BrokerSession that lives on m_thread, always through queued calls, so
 * nothing here waits for the broker. The session's statusChanged comes back into takeStatus, which
 * keeps state and text for the getters and emits them again. Disabled settings leave m_session
 * null, and then every method but setAvailability returns early. testConnection uses its own
 * short-lived MosquittoClient on the global thread pool, apart from the session.
 */
#include "mqttpublisher.h"

#include "brokersession.h"
#include "mosquittoclient.h"
#include "publishedcycle.h"
#include "topiclayout.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPromise>
#include <QThreadPool>

#include <cmath>
#include <optional>

namespace {

constexpr int TestTimeoutMs = 10'000;
// What the devices send for a reading they do not have.
constexpr double NoReading = 65535;

bool isReading(double value)
{
    return std::isfinite(value) && value != NoReading;
}
constexpr int TestLoopMs = 100;

// Drives the client with blocking 100 ms loop() calls until the broker answers, the client stops
// running, or 10 s pass; `accepted` stays empty unless onConnected ran.
MqttPublisher::ConnectionTest runConnectionTest(const MqttSettings &settings)
{
    MosquittoClient client(settings, {});
    std::optional<bool> accepted;
    client.onConnected = [&accepted](bool answer) {
        accepted = answer;
    };
    const QDeadlineTimer deadline(TestTimeoutMs);
    bool running = client.connectAsync();
    while (running && !accepted && !deadline.hasExpired())
        running = client.loop(TestLoopMs);
    // True only when an answer came and it was an acceptance; an empty optional or a refusal falls
    // through.
    if (accepted == true) {
        // The client got no will topic, so this goodbye only ends the connection cleanly.
        client.disconnect();
        return {true, QCoreApplication::translate("MqttPublisher", "Connected to %1")
                          .arg(settings.brokerAddress())};
    }
    // Without a failure text, the answer is the timeout message: TestTimeoutMs / 1000 gives 10 s.
    if (!client.failure().isEmpty())
        return {false, client.failure()};
    return {false, QCoreApplication::translate("MqttPublisher", "No answer from %1 within %2 s")
                       .arg(settings.brokerAddress())
                       .arg(TestTimeoutMs / 1000)};
}

} // namespace

MqttPublisher::MqttPublisher(const MqttSettings &settings,
                             std::vector<PublishedQuantity> quantities, QStringList outputNames,
                             QObject *parent)
    : QObject(parent)
    , m_quantities(quantities)
{
    if (!settings.enabled())
        return;
    // `quantities` is moved into the layout only after the initializer copied it into
    // m_quantities, which publishCycle still needs.
    m_session = std::make_unique<BrokerSession>(
        settings, TopicLayout(settings.topicPrefix, settings.setupId, settings.setupName,
                              std::move(quantities), std::move(outputNames)));
    // Moved before the queued start() below, so start() and the session's timers run on m_thread.
    m_session->moveToThread(&m_thread);
    connect(m_session.get(), &BrokerSession::statusChanged, this, &MqttPublisher::takeStatus);
    m_thread.setObjectName(QStringLiteral("MQTT publisher"));
    m_thread.start();
    QMetaObject::invokeMethod(m_session.get(), &BrokerSession::start, Qt::QueuedConnection);
}

MqttPublisher::~MqttPublisher()
{
    if (!m_session)
        return;
    // Blocks until stop() has finished on the session's thread, so the goodbye goes out before the
    // thread quits.
    QMetaObject::invokeMethod(m_session.get(), &BrokerSession::stop, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // stop() ended the session's timers and notifiers on its own thread: the session itself
    // may go from this one.
}

void MqttPublisher::publishCycle(const QDateTime &time, const QHash<QString, double> &values,
                                 const QHash<int, bool> &outputStates)
{
    if (!m_session)
        return;
    PublishedCycle cycle;
    cycle.time = time;
    cycle.values.resize(m_quantities.size());
    // Entries line up with m_quantities by index: a value that is missing, or whose device is
    // unavailable, keeps the entry's default; a present non-reading such as 65535 becomes NaN,
    // while 21.5 stays 21.5.
    for (std::size_t index = 0; index < m_quantities.size(); ++index) {
        const PublishedQuantity &quantity = m_quantities[index];
        const auto value = values.constFind(quantity.id);
        if (value == values.cend() || !m_available[std::size_t(quantity.device)])
            continue;
        cycle.values[index] = isReading(*value) ? *value : qQNaN();
    }
    for (auto state = outputStates.cbegin(); state != outputStates.cend(); ++state) {
        const auto output = std::size_t(state.key());
        // A negative key is rejected before the cast is used, and keys at or past OutputCount are
        // dropped too.
        if (state.key() < 0 || output >= SettingsGlobals::OutputCount ||
            !m_available[std::size_t(deviceOfOutput(output))])
            continue;
        // outputsRead says which outputs were read at all, so an output that was not read is not
        // taken for one that is off.
        cycle.outputsRead.set(output);
        cycle.outputsOn.set(output, state.value());
    }
    // The lambda holds its own copy of the cycle for the session's thread; the raw session pointer
    // stays valid until the destructor has stopped the thread.
    QMetaObject::invokeMethod(
        m_session.get(), [session = m_session.get(), cycle] { session->addCycle(cycle); },
        Qt::QueuedConnection);
}

void MqttPublisher::setAvailability(PublishedDevice device, bool available)
{
    // Kept here even without a session, because publishCycle filters by it.
    m_available[std::size_t(device)] = available;
    if (m_session)
        QMetaObject::invokeMethod(
            m_session.get(),
            [session = m_session.get(), device, available] {
                session->setAvailability(device, available);
            },
            Qt::QueuedConnection);
}

QFuture<MqttPublisher::ConnectionTest> MqttPublisher::testConnection(const MqttSettings &settings)
{
    // QPromise cannot be copied, so a shared_ptr carries it into the copyable task; start() runs
    // before returning, so the future is already running when the caller gets it.
    auto promise = std::make_shared<QPromise<ConnectionTest>>();
    QFuture<ConnectionTest> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, settings] {
        promise->addResult(runConnectionTest(settings));
        promise->finish();
    });
    return future;
}

void MqttPublisher::takeStatus(BrokerState state, const QString &text, const QString &reason)
{
    m_state = state;
    m_statusText = text;
    emit statusChanged(state, text, reason);
}
