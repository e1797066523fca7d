#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// A mosquitto broker of the test's own, on a loopback address other than 127.0.0.1 and a
// port that was free, with a generated configuration. It is stopped when the object goes.
class Broker
{
public:
    static constexpr int WaitMs = 10'000;

    struct Options
    {
        // A password file with this one user; anonymous clients are then refused.
        QString user;
        QString password;
        // TLS with a certificate signed by a CA made for the broker (caFile()).
        bool tls = false;
        // Keeps retained messages and the sessions of clients across a restart.
        bool persistent = false;
        // The access list, as mosquitto's acl_file takes it; none when empty.
        QByteArray acl = {};
    };

    Broker();
    explicit Broker(Options options);
    ~Broker();

    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    // Empty when the broker runs; else what went wrong, with its log.
    QString problem() const { return m_problem; }
    QString host() const { return m_host; }
    std::uint16_t port() const { return m_port; }
    QString caFile() const;
    QString folder() const { return m_folder.path(); }
    // The [MQTT] section of a settings file that publishes to this broker under `topicPrefix`,
    // or under the setup's own prefix when that is empty.
    QByteArray mqttSection(const QString &topicPrefix = {}) const;

    // Ends the broker with SIGTERM, as a shutdown would, and starts it again on the same port.
    void stop();
    bool start();

    // A CA unknown to the broker, for a client that must not trust it.
    QString makeForeignCa();

    // Waits for the broker to log `text`; false when it did not in time.
    bool waitForLog(const QByteArray &text, int timeoutMs = WaitMs);
    // What the broker logged since it started.
    QByteArray log() const { return m_log; }

private:
    bool writeConfiguration(const Options &options);
    bool makeCertificates();
    bool run(const QString &program, const QStringList &arguments);

    QTemporaryDir m_folder;
    QString m_host;
    std::uint16_t m_port = 0;
    QProcess m_process;
    QString m_problem;
    QByteArray m_log;
};

// A subscriber of the test's own, on libmosquitto's thread, that keeps every message it gets.
class Subscriber
{
public:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
        std::chrono::steady_clock::time_point arrived;
    };

    struct Options
    {
        QString caFile;
        // With an id the broker keeps the subscription, and queues messages for it, while
        // the subscriber is away.
        QByteArray persistentId;
    };

    Subscriber(const Broker &broker, QStringList topics);
    Subscriber(const Broker &broker, QStringList topics, Options options);
    ~Subscriber();

    Subscriber(const Subscriber &) = delete;
    Subscriber &operator=(const Subscriber &) = delete;

    bool subscribed(int timeoutMs = Broker::WaitMs);
    // Waits until the messages so far satisfy `done`; false when they did not in time.
    bool waitFor(const std::function<bool(const std::vector<Message> &)> &done,
                 int timeoutMs = Broker::WaitMs);
    // Waits for a message on `topic` whose payload is `payload`.
    bool waitForPayload(const QByteArray &topic, const QByteArray &payload,
                        int timeoutMs = Broker::WaitMs);
    std::vector<Message> messages() const;
    // The payloads that came on `topic`, in order.
    std::vector<QByteArray> payloads(const QByteArray &topic) const;
    // The index of the first of `messages` from `from` on that came on `topic`, with `payload`
    // unless that is null; messages.size() for none.
    static std::size_t indexOf(const std::vector<Message> &messages, const QByteArray &topic,
                               const QByteArray &payload = {}, std::size_t from = 0);

private:
    static void connected(mosquitto *handle, void *self, int code);
    static void subscribedTo(mosquitto *handle, void *self, int messageId, int count,
                             const int *grantedQos);
    static void received(mosquitto *handle, void *self, const mosquitto_message *message);

    QStringList m_topics;
    bool m_persistent = false;
    mosquitto *m_handle = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
    bool m_subscribed = false;
};
