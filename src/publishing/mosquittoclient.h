#pragma once

#include "mqttsettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct mosquitto;

// One connection attempt of libmosquitto's client, driven from outside: the owner watches
// socket() and calls the loop functions, all from one thread. It speaks MQTT 5, whose
// acknowledgements say when the broker refused a message. Every failure is kept as text, the
// broker's own where it gave one ("Bad user name or password"), else libmosquitto's or the
// system's; the password never appears in it. The first client loads libmosquitto.
class MosquittoClient
{
public:
    static constexpr int KeepAliveSeconds = 30;
    // The longest disconnect() waits for the broker's acknowledgements of what was published.
    static constexpr int GoodbyeTimeoutMs = 1000;

    // An empty `clientId` lets libmosquitto make one up. The last will goes to `willTopic`
    // unless it is empty.
    MosquittoClient(const MqttSettings &settings, const QByteArray &clientId,
                    const QByteArray &willTopic = {});
    ~MosquittoClient();

    MosquittoClient(const MosquittoClient &) = delete;
    MosquittoClient &operator=(const MosquittoClient &) = delete;

    // Called while a loop function runs, with the broker's answer to the connect request:
    // true when it accepted it.
    std::function<void(bool accepted)> onConnected;
    // The broker acknowledged the message with this id; `refusal` is empty when it took the
    // message, else its reason ("not authorized").
    std::function<void(int messageId, const QString &refusal)> onAcknowledged;
    // A message of a topic subscribed to came.
    std::function<void(const QByteArray &topic, const QByteArray &payload)> onMessage;
    // The broker took back the subscriptions of the unsubscribe() with this id; every message
    // they brought came before.
    std::function<void(int messageId)> onUnsubscribed;

    // Starts connecting without waiting for the broker; the name lookup may still block.
    bool connectAsync();
    // The socket to watch; -1 once the connection is gone.
    int socket() const;
    bool wantsWrite() const;
    bool loopRead();
    bool loopWrite();
    // Keeps the connection alive; call it about once a second.
    bool loopMisc();
    // Waits up to `timeoutMs` for the socket and does all of the above; for a caller that
    // may block.
    bool loop(int timeoutMs);

    // A retained message at QoS 1; its id for onAcknowledged, or none on failure.
    std::optional<int> publish(const QByteArray &topic, const QByteArray &payload);
    // Subscribes to `topics` at QoS 0, then unsubscribes from them again: the broker sends
    // their retained messages in between. The id of the unsubscribe request for
    // onUnsubscribed, or none on failure.
    std::optional<int> readRetained(const QList<QByteArray> &topics);
    // Says goodbye to the broker, which then drops the last will. Waits first, up to
    // GoodbyeTimeoutMs, for the broker to acknowledge every message published.
    void disconnect();

    // Why the connection failed; the first reason wins.
    QString failure() const { return m_failure; }

private:
    static void connected(mosquitto *handle, void *self, int code, int flags,
                          const struct mqtt5__property *properties);
    static void published(mosquitto *handle, void *self, int messageId, int reasonCode,
                          const struct mqtt5__property *properties);
    static void received(mosquitto *handle, void *self, const struct mosquitto_message *message,
                         const struct mqtt5__property *properties);
    static void unsubscribed(mosquitto *handle, void *self, int messageId,
                             const struct mqtt5__property *properties);
    static void logged(mosquitto *handle, void *self, int level, const char *text);

    bool check(int result);
    // check(), and while the broker has not answered the connect, whether the connection
    // failed under libmosquitto's TLS handshake; `errno` is the call's.
    bool checkConnecting(int result);
    void fail(const QString &reason);

    MqttSettings m_settings;
    std::unique_ptr<mosquitto, void (*)(mosquitto *)> m_handle;
    QString m_failure;
    // The broker answered the connect request.
    bool m_answered = false;
    // Messages published and not acknowledged yet.
    int m_unacknowledged = 0;
    // libmosquitto reports TLS trouble only in its log.
    QString m_loggedError;
};
