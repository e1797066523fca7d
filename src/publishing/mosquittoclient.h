#pragma once

#include "mqttsettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct mosquitto;

// One connection attempt of libmosquitto's client, driven from outside: the owner watches
// socket() and calls the loop functions, all from one thread. Every failure is kept as text,
// the broker's own where it gave one ("Connection Refused: not authorised."), else
// libmosquitto's or the system's; the password never appears in it.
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
    // The broker acknowledged the message with this id.
    std::function<void(int messageId)> onAcknowledged;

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
    // Says goodbye to the broker, which then drops the last will. Waits first, up to
    // GoodbyeTimeoutMs, for the broker to acknowledge every message published.
    void disconnect();

    // Why the connection failed; the first reason wins.
    QString failure() const { return m_failure; }

private:
    static void connected(mosquitto *handle, void *self, int code);
    static void published(mosquitto *handle, void *self, int messageId);
    static void logged(mosquitto *handle, void *self, int level, const char *text);

    bool check(int result);
    void fail(const QString &reason);

    MqttSettings m_settings;
    std::unique_ptr<mosquitto, void (*)(mosquitto *)> m_handle;
    QString m_failure;
    // Messages published and not acknowledged yet.
    int m_unacknowledged = 0;
    // libmosquitto reports TLS trouble only in its log.
    QString m_loggedError;
};
