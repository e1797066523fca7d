#include "mosquittoclient.h"

#include <mosquitto.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// The functions of libmosquitto this client calls.
#define CORVALEN_MOSQUITTO_FUNCTIONS(X)                                                            \
    X(mosquitto_lib_init)                                                                          \
    X(mosquitto_new)                                                                               \
    X(mosquitto_destroy)                                                                           \
    X(mosquitto_int_option)                                                                        \
    X(mosquitto_connect_v5_callback_set)                                                           \
    X(mosquitto_publish_v5_callback_set)                                                           \
    X(mosquitto_message_v5_callback_set)                                                           \
    X(mosquitto_unsubscribe_v5_callback_set)                                                       \
    X(mosquitto_log_callback_set)                                                                  \
    X(mosquitto_username_pw_set)                                                                   \
    X(mosquitto_tls_set)                                                                           \
    X(mosquitto_will_set)                                                                          \
    X(mosquitto_connect_async)                                                                     \
    X(mosquitto_socket)                                                                            \
    X(mosquitto_want_write)                                                                        \
    X(mosquitto_loop_read)                                                                         \
    X(mosquitto_loop_write)                                                                        \
    X(mosquitto_loop_misc)                                                                         \
    X(mosquitto_loop)                                                                              \
    X(mosquitto_publish)                                                                           \
    X(mosquitto_subscribe_multiple)                                                                \
    X(mosquitto_unsubscribe_multiple)                                                              \
    X(mosquitto_disconnect)                                                                        \
    X(mosquitto_reason_string)                                                                     \
    X(mosquitto_strerror)

// libmosquitto, loaded when the first client is made rather than with the program: it brings
// libssl and libcrypto, whose thousands of symbols would slow every start of a program that
// publishes only once a broker is set.
struct MosquittoLibrary
{
#define CORVALEN_MOSQUITTO_POINTER(name) decltype(&::name) name = nullptr;
    CORVALEN_MOSQUITTO_FUNCTIONS(CORVALEN_MOSQUITTO_POINTER)
#undef CORVALEN_MOSQUITTO_POINTER
    // Why it could not be loaded; empty when every function above was found.
    QString failure;
};

MosquittoLibrary loadLibrary()
{
    MosquittoLibrary library;
    const auto missing = [&library] {
        library.failure = QCoreApplication::translate("MosquittoClient",
                                                      "MQTT publishing needs libmosquitto1: %1")
                              .arg(QString::fromLocal8Bit(dlerror()));
        return library;
    };
    // Never closed: its functions serve until the process ends.
    void *handle = dlopen("libmosquitto.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return missing();
#define CORVALEN_MOSQUITTO_RESOLVE(name)                                                           \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                      \
    if (!library.name)                                                                             \
        return missing();
    CORVALEN_MOSQUITTO_FUNCTIONS(CORVALEN_MOSQUITTO_RESOLVE)
#undef CORVALEN_MOSQUITTO_RESOLVE
    // Once per process; the library is never cleaned up, since another client may still be
    // running on another thread when this one ends.
    library.mosquitto_lib_init();
    return library;
}

// Loaded on the first call, from whichever thread makes it.
const MosquittoLibrary &library()
{
    static const MosquittoLibrary loaded = loadLibrary();
    return loaded;
}

} // namespace

MosquittoClient::MosquittoClient(const MqttSettings &settings, const QByteArray &clientId,
                                 const QByteArray &willTopic)
    : m_settings(settings)
    , m_handle(nullptr, library().mosquitto_destroy)
{
    if (!library().failure.isEmpty()) {
        fail(library().failure);
        return;
    }
    m_handle.reset(
        library().mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this));
    if (!m_handle) {
        fail(qt_error_string(errno));
        return;
    }
    library().mosquitto_int_option(m_handle.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    library().mosquitto_connect_v5_callback_set(m_handle.get(), connected);
    library().mosquitto_publish_v5_callback_set(m_handle.get(), published);
    library().mosquitto_message_v5_callback_set(m_handle.get(), received);
    library().mosquitto_unsubscribe_v5_callback_set(m_handle.get(), unsubscribed);
    library().mosquitto_log_callback_set(m_handle.get(), logged);
    // Values go out at once instead of waiting to fill a segment.
    library().mosquitto_int_option(m_handle.get(), MOSQ_OPT_TCP_NODELAY, 1);
    // No limit of libmosquitto's own on messages awaiting acknowledgement: its default of 20
    // would hold later ones back in its queue, a goodbye "offline" among them, where a
    // disconnect overtakes them. The owner bounds what it sends ahead.
    library().mosquitto_int_option(m_handle.get(), MOSQ_OPT_SEND_MAXIMUM, 0);

    if (!settings.user.isEmpty()) {
        const QByteArray user = settings.user.toUtf8();
        const QByteArray password = settings.password.toUtf8();
        if (!check(library().mosquitto_username_pw_set(
                m_handle.get(), user.constData(),
                settings.password.isEmpty() ? nullptr : password.constData())))
            return;
    }
    if (!settings.caFile.isEmpty()) {
        // libmosquitto would only call the arguments invalid.
        if (!QFileInfo(settings.caFile).isReadable()) {
            fail(QCoreApplication::translate("MosquittoClient", "cannot read the CA file %1")
                     .arg(settings.caFile));
            return;
        }
        const QByteArray caFile = QFile::encodeName(settings.caFile);
        if (!check(library().mosquitto_tls_set(m_handle.get(), caFile.constData(), nullptr, nullptr,
                                               nullptr, nullptr)))
            return;
    }
    if (!willTopic.isEmpty()) {
        static constexpr char Offline[] = "offline";
        check(library().mosquitto_will_set(m_handle.get(), willTopic.constData(),
                                           int(std::strlen(Offline)), Offline, 1, true));
    }
}

MosquittoClient::~MosquittoClient() = default;

bool MosquittoClient::connectAsync()
{
    if (!m_failure.isEmpty())
        return false;
    const QByteArray host = m_settings.host.toUtf8();
    errno = 0;
    return checkConnecting(library().mosquitto_connect_async(m_handle.get(), host.constData(),
                                                             m_settings.port, KeepAliveSeconds));
}

int MosquittoClient::socket() const
{
    return m_handle ? library().mosquitto_socket(m_handle.get()) : -1;
}

bool MosquittoClient::wantsWrite() const
{
    return m_handle && library().mosquitto_want_write(m_handle.get());
}

bool MosquittoClient::loopRead()
{
    if (!m_handle)
        return false;
    errno = 0;
    return checkConnecting(library().mosquitto_loop_read(m_handle.get(), 1));
}

bool MosquittoClient::loopWrite()
{
    if (!m_handle)
        return false;
    errno = 0;
    return checkConnecting(library().mosquitto_loop_write(m_handle.get(), 1));
}

bool MosquittoClient::loopMisc()
{
    if (!m_handle)
        return false;
    return check(library().mosquitto_loop_misc(m_handle.get()));
}

bool MosquittoClient::loop(int timeoutMs)
{
    if (!m_handle)
        return false;
    errno = 0;
    return checkConnecting(library().mosquitto_loop(m_handle.get(), timeoutMs, 1));
}

std::optional<int> MosquittoClient::publish(const QByteArray &topic, const QByteArray &payload)
{
    if (!m_handle)
        return std::nullopt;
    int messageId = 0;
    if (!check(library().mosquitto_publish(m_handle.get(), &messageId, topic.constData(),
                                           int(payload.size()), payload.constData(), 1, true)))
        return std::nullopt;
    ++m_unacknowledged;
    return messageId;
}

std::optional<int> MosquittoClient::readRetained(const QList<QByteArray> &topics)
{
    if (!m_handle)
        return std::nullopt;
    std::vector<char *> patterns;
    for (const QByteArray &topic : topics)
        patterns.push_back(const_cast<char *>(topic.constData()));
    int messageId = 0;
    if (!check(library().mosquitto_subscribe_multiple(
            m_handle.get(), &messageId, int(patterns.size()), patterns.data(), 0, 0, nullptr)) ||
        !check(library().mosquitto_unsubscribe_multiple(
            m_handle.get(), &messageId, int(patterns.size()), patterns.data(), nullptr)))
        return std::nullopt;
    return messageId;
}

void MosquittoClient::disconnect()
{
    if (!m_handle)
        return;
    // libmosquitto closes the socket as soon as the goodbye is written. Acknowledgements still
    // unread then turn the close into a reset, and a broker that loses the goodbye in it sends
    // the last will: they are read first.
    const QDeadlineTimer deadline(GoodbyeTimeoutMs);
    while (m_unacknowledged > 0 && !deadline.hasExpired() &&
           library().mosquitto_loop(m_handle.get(),
                                    int(std::max<qint64>(deadline.remainingTime(), 1)),
                                    1) == MOSQ_ERR_SUCCESS) {
    }
    library().mosquitto_disconnect(m_handle.get());
}

void MosquittoClient::connected(mosquitto *, void *self, int code, int, const mosquitto_property *)
{
    auto *client = static_cast<MosquittoClient *>(self);
    client->m_answered = true;
    if (code != 0)
        client->fail(QString::fromUtf8(library().mosquitto_reason_string(code)));
    if (client->onConnected)
        client->onConnected(code == 0);
}

void MosquittoClient::published(mosquitto *, void *self, int messageId, int reasonCode,
                                const mosquitto_property *)
{
    auto *client = static_cast<MosquittoClient *>(self);
    --client->m_unacknowledged;
    QString refusal;
    // Codes from 128 on refuse; below, "no matching subscribers" among them, the broker took
    // the message.
    if (reasonCode >= 128) {
        refusal = QString::fromUtf8(library().mosquitto_reason_string(reasonCode));
        if (!refusal.isEmpty())
            refusal[0] = refusal[0].toLower();
    }
    if (client->onAcknowledged)
        client->onAcknowledged(messageId, refusal);
}

void MosquittoClient::received(mosquitto *, void *self, const mosquitto_message *message,
                               const mosquitto_property *)
{
    auto *client = static_cast<MosquittoClient *>(self);
    if (client->onMessage)
        client->onMessage(
            QByteArray(message->topic),
            QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}

void MosquittoClient::unsubscribed(mosquitto *, void *self, int messageId,
                                   const mosquitto_property *)
{
    auto *client = static_cast<MosquittoClient *>(self);
    if (client->onUnsubscribed)
        client->onUnsubscribed(messageId);
}

void MosquittoClient::logged(mosquitto *, void *self, int level, const char *text)
{
    if (level == MOSQ_LOG_ERR)
        static_cast<MosquittoClient *>(self)->m_loggedError = QString::fromUtf8(text);
}

bool MosquittoClient::checkConnecting(int result)
{
    const int systemError = errno;
    if (!check(result))
        return false;
    // libmosquitto's TLS handshake takes a connect the broker's host refused for one still
    // under way, and would try again until the connect time-out. The socket, not connected
    // after the system's error, tells it at once, as plain TCP does.
    if (m_answered || m_settings.caFile.isEmpty() || systemError == 0 ||
        systemError == EINPROGRESS || systemError == EAGAIN || systemError == EWOULDBLOCK)
        return true;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(socket(), reinterpret_cast<sockaddr *>(&peer), &size) == 0 ||
        errno != ENOTCONN)
        return true;
    fail(qt_error_string(systemError));
    return false;
}

bool MosquittoClient::check(int result)
{
    // errno first: building the text below may change it.
    const int systemError = errno;
    if (result == MOSQ_ERR_SUCCESS)
        return true;
    if (result == MOSQ_ERR_ERRNO)
        fail(qt_error_string(systemError));
    else if (result == MOSQ_ERR_EAI)
        // libmosquitto leaves the name lookup's own code in errno.
        fail(QString::fromLocal8Bit(gai_strerror(systemError)));
    else if (result == MOSQ_ERR_TLS && !m_loggedError.isEmpty())
        fail(m_loggedError);
    else
        fail(QString::fromUtf8(library().mosquitto_strerror(result)));
    return false;
}

void MosquittoClient::fail(const QString &reason)
{
    if (m_failure.isEmpty())
        m_failure = reason;
}
