/*
 * Runs a private mosquitto broker and a libmosquitto subscriber for publishing tests. Broker picks
 * a random loopback address and a free port, then writes mosquitto.conf, plus a password file,
 * certificates and an access list as its options ask, into its temporary folder. start() then
 * launches mosquitto and reads its merged output into m_log until the broker has both said it runs
 * and taken a probe connection; problem() is left non-empty when any step fails. Subscriber
 * connects on libmosquitto's own thread, whose callbacks record the subscription acknowledgement
 * and each message under a mutex and wake waiters through a condition variable.
 */
#include "brokerrig.h"

#include <mosquitto.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One of 127.0.0.2 ... 127.0.0.250, leaving out the resolver's 127.0.0.53.
QString loopbackAddress()
{
    int last = 0;
    do {
        // bounded excludes its upper end, so draws run from 2 to 250 and a draw of 53 is simply
        // drawn again.
        last = QRandomGenerator::global()->bounded(2, 251);
    } while (last == 53);
    return QStringLiteral("127.0.0.%1").arg(last);
}

sockaddr_in socketAddress(const QString &host, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    return address;
}

// A port nobody listens on at `host` right now.
std::uint16_t freePort(const QString &host)
{
    // Binding to port 0 lets the system choose a port, which getsockname reads back; the socket is
    // closed at once, so the port is only known free at this moment, and 0 is returned when bind
    // or lookup fails.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = socketAddress(host, 0);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

int connectedSocket(const QString &host, std::uint16_t port)
{
    // The result of connect is not checked; the socket is returned either way, and start() relies
    // on the broker's log rather than on this call.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = socketAddress(host, port);
    ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    return socket;
}

QString executable(const QString &name)
{
    // mosquitto lives in /usr/sbin, which a user's PATH may lack.
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return path;
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // True only when the file opens, every byte is written and the flush succeeds.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
}

} // namespace

Broker::Broker()
    : Broker(Options{})
{}

// m_port is computed from m_host, which works because m_host is declared, and so initialized,
// before m_port.
Broker::Broker(Options options)
    : m_host(loopbackAddress())
    , m_port(freePort(m_host))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Only the first failing step runs, and each one leaves its reason in m_problem:
    // makeCertificates and writeConfiguration set it themselves, directly or through run().
    if (!m_folder.isValid())
        m_problem = QStringLiteral("no temporary folder");
    else if (m_port == 0)
        m_problem = QStringLiteral("no free port on ") + m_host;
    else if (options.tls && !makeCertificates())
        return;
    else if (writeConfiguration(options))
        start();
}

Broker::~Broker()
{
    // Does nothing when the broker never started or has already ended.
    stop();
}

QString Broker::caFile() const
{
    return m_folder.filePath(QStringLiteral("ca.crt"));
}

QByteArray Broker::mqttSection(const QString &topicPrefix) const
{
    QByteArray section =
        "[MQTT]\nHost=" + m_host.toUtf8() + "\nPort=" + QByteArray::number(m_port) + '\n';
    if (!topicPrefix.isEmpty())
        section += "Topic prefix=" + topicPrefix.toUtf8() + '\n';
    return section;
}

void Broker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, then SIGKILL when the broker is still there after WaitMs, then one more wait
    // so the process has ended before the next start reuses the port.
    m_process.terminate();
    if (!m_process.waitForFinished(WaitMs))
        m_process.kill();
    m_process.waitForFinished(WaitMs);
}

bool Broker::start()
{
    const QString mosquitto = executable(QStringLiteral("mosquitto"));
    if (mosquitto.isEmpty()) {
        m_problem = QStringLiteral("mosquitto is not installed; scripts/install-deps installs it");
        return false;
    }
    // Clearing the log makes log() and waitForLog see only this run, so a restart cannot match
    // lines from the previous one.
    m_log.clear();
    m_process.start(mosquitto,
                    {QStringLiteral("-c"), m_folder.filePath(QStringLiteral("mosquitto.conf"))});
    // mosquitto 2.0.11 says "running" before its main loop starts, and a SIGTERM that comes
    // before the loop is forgotten. Only the loop takes connections.
    bool started = waitForLog(" running");
    if (started) {
        // A connection opened here makes the broker log "New connection from" only once its loop
        // takes connections, which proves the loop is running.
        const int probe = connectedSocket(m_host, m_port);
        started = waitForLog("New connection from");
        ::close(probe);
    }
    if (!started) {
        // The log is kept in the message because it usually holds mosquitto's own reason.
        m_problem = QStringLiteral("mosquitto did not start:\n") + QString::fromLocal8Bit(m_log);
        return false;
    }
    m_problem.clear();
    return true;
}

bool Broker::waitForLog(const QByteArray &text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Stops at the first of three events: the text appears, mosquitto exits, or the deadline
    // passes.
    while (!m_log.contains(text) && m_process.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        // Each wait lasts at most 100 ms, so an exit or the deadline is noticed soon even when the
        // broker prints nothing.
        m_process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
        m_log += m_process.readAll();
    }
    return m_log.contains(text);
}

bool Broker::writeConfiguration(const Options &options)
{
    QByteArray config = "listener " + QByteArray::number(m_port) + ' ' + m_host.toLatin1() +
                        "\nlog_dest stderr\nlog_type error\nlog_type warning\n"
                        "log_type notice\nlog_type information\n";
    // Run as root, mosquitto would turn into a user that cannot read the temporary folder.
    if (const passwd *account = ::getpwuid(::getuid()))
        config += QByteArray("user ") + account->pw_name + '\n';
    if (!options.user.isEmpty()) {
        const QString passwords = m_folder.filePath(QStringLiteral("passwords"));
        // mosquitto_passwd -b -c creates the file with this one user; when it fails, run() has
        // already set m_problem.
        if (!run(executable(QStringLiteral("mosquitto_passwd")),
                 {QStringLiteral("-b"), QStringLiteral("-c"), passwords, options.user,
                  options.password}))
            return false;
        config += "allow_anonymous false\npassword_file " + passwords.toLocal8Bit() + '\n';
    } else {
        config += "allow_anonymous true\n";
    }
    if (options.tls) {
        // These files come from makeCertificates, which the constructor runs before this method
        // whenever tls is set.
        config += "cafile " + caFile().toLocal8Bit() + "\ncertfile " +
                  m_folder.filePath(QStringLiteral("server.crt")).toLocal8Bit() + "\nkeyfile " +
                  m_folder.filePath(QStringLiteral("server.key")).toLocal8Bit() + '\n';
    }
    if (!options.acl.isEmpty()) {
        const QString acl = m_folder.filePath(QStringLiteral("acl"));
        if (!writeText(acl, options.acl)) {
            m_problem = QStringLiteral("cannot write the access list");
            return false;
        }
        config += "acl_file " + acl.toLocal8Bit() + '\n';
    }
    if (options.persistent) {
        // mosquitto is given the persistence folder with a trailing slash, and the folder is
        // created here in the temporary folder.
        config += "persistence true\npersistence_location " +
                  m_folder.filePath(QStringLiteral("data")).toLocal8Bit() + "/\n";
        QDir(m_folder.path()).mkdir(QStringLiteral("data"));
    }
    if (!writeText(m_folder.filePath(QStringLiteral("mosquitto.conf")), config)) {
        m_problem = QStringLiteral("cannot write the configuration");
        return false;
    }
    return true;
}

bool Broker::makeCertificates()
{
    const auto path = [this](const char *name) {
        return m_folder.filePath(QLatin1String(name));
    };
    const QString extensions = path("server.ext");
    // The certificate names the loopback address in its subject alternative name, so a client that
    // checks the address it connects to against the certificate accepts it.
    if (!writeText(extensions, "subjectAltName=IP:" + m_host.toLatin1() + '\n')) {
        m_problem = QStringLiteral("cannot write the certificate extensions");
        return false;
    }
    const QString openssl = executable(QStringLiteral("openssl"));
    const QStringList ecKey{
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Three openssl steps, each run only when the one before succeeded: a self-signed CA, then a
    // server key with a signing request, then the CA signs that request with the extension file;
    // everything is valid for two days.
    return run(openssl,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), path("ca.key"), QStringLiteral("-out"),
                               caFile(), QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=Corvalen test CA")}) &&
           run(openssl,
               QStringList{QStringLiteral("req")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), path("server.key"),
                               QStringLiteral("-out"), path("server.csr"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=") + m_host}) &&
           run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                path("server.csr"), QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                path("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                path("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), extensions});
}

QString Broker::makeForeignCa()
{
    const QString key = m_folder.filePath(QStringLiteral("foreign.key"));
    const QString certificate = m_folder.filePath(QStringLiteral("foreign.crt"));
    // The result of run is ignored, so the path comes back even when openssl failed, in which case
    // problem() holds the reason.
    run(executable(QStringLiteral("openssl")),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
         QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
         QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate,
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=Someone else's CA")});
    return certificate;
}

bool Broker::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // An empty program path, which executable() returns when nothing was found, counts as a
    // failure, as do a timeout, a crash and a non-zero exit.
    if (program.isEmpty() || !process.waitForFinished(WaitMs) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_problem = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                    QStringLiteral(" failed:\n") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

Subscriber::Subscriber(const Broker &broker, QStringList topics)
    : Subscriber(broker, std::move(topics), Options{})
{}

// Without a persistent id the client uses a clean session, which libmosquitto requires when no id
// is given; with one the session is kept. this is the user data that the static callbacks get
// back.
Subscriber::Subscriber(const Broker &broker, QStringList topics, Options options)
    : m_topics(std::move(topics))
    , m_persistent(!options.persistentId.isEmpty())
{
    mosquitto_lib_init();
    m_handle = mosquitto_new(m_persistent ? options.persistentId.constData() : nullptr,
                             !m_persistent, this);
    mosquitto_connect_callback_set(m_handle, connected);
    mosquitto_subscribe_callback_set(m_handle, subscribedTo);
    mosquitto_message_callback_set(m_handle, received);
    if (!options.caFile.isEmpty()) {
        mosquitto_tls_set(m_handle, QFile::encodeName(options.caFile).constData(), nullptr, nullptr,
                          nullptr, nullptr);
    }
    // Reconnects are tried every second, with no backoff.
    mosquitto_reconnect_delay_set(m_handle, 1, 1, false);
    // The connection is made asynchronously with a 30 s keepalive; the loop thread started next
    // does the work, so the constructor returns before the client is connected.
    mosquitto_connect_async(m_handle, broker.host().toLatin1().constData(), broker.port(), 30);
    mosquitto_loop_start(m_handle);
}

Subscriber::~Subscriber()
{
    // Disconnecting first lets the loop thread finish on its own, since loop_stop is not forced,
    // before the handle is destroyed.
    mosquitto_disconnect(m_handle);
    mosquitto_loop_stop(m_handle, false);
    mosquitto_destroy(m_handle);
}

bool Subscriber::subscribed(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock before waiting, so an acknowledgement that came
    // before the call is not missed.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_subscribed; });
}

bool Subscriber::waitFor(const std::function<bool(const std::vector<Message> &)> &done,
                         int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // done runs with m_mutex held, so it must not call messages() or anything else that locks it,
    // or the wait deadlocks.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return done(m_messages); });
}

bool Subscriber::waitForPayload(const QByteArray &topic, const QByteArray &payload, int timeoutMs)
{
    return waitFor(
        [&](const std::vector<Message> &messages) {
            return std::any_of(messages.begin(), messages.end(), [&](const Message &message) {
                return message.topic == topic && message.payload == payload;
            });
        },
        timeoutMs);
}

std::vector<Subscriber::Message> Subscriber::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

// A null payload, the default, matches any payload, while an empty but non-null one matches only
// empty payloads; for topics a, b, a and topic a from 1 the result is 2.
std::size_t Subscriber::indexOf(const std::vector<Message> &messages, const QByteArray &topic,
                                const QByteArray &payload, std::size_t from)
{
    for (std::size_t i = from; i < messages.size(); ++i) {
        if (messages[i].topic == topic && (payload.isNull() || messages[i].payload == payload))
            return i;
    }
    return messages.size();
}

std::vector<QByteArray> Subscriber::payloads(const QByteArray &topic) const
{
    std::vector<QByteArray> found;
    // messages() returns a copy taken under the lock, so the loop runs unlocked.
    for (const Message &message : messages()) {
        if (message.topic == topic)
            found.push_back(message.payload);
    }
    return found;
}

void Subscriber::connected(mosquitto *handle, void *self, int code)
{
    auto *subscriber = static_cast<Subscriber *>(self);
    // A refused connection subscribes to nothing, so subscribed() then times out; a successful
    // reconnect calls this again and subscribes anew.
    if (code != 0)
        return;
    // All in one request, so that its acknowledgement covers every topic.
    std::vector<QByteArray> topics;
    for (const QString &topic : subscriber->m_topics)
        topics.push_back(topic.toUtf8());
    std::vector<char *> names;
    // The char pointers point into topics, which lives until the call returns; everything is
    // subscribed at QoS 1.
    for (QByteArray &topic : topics)
        names.push_back(topic.data());
    mosquitto_subscribe_multiple(handle, nullptr, int(names.size()), names.data(), 1, 0, nullptr);
}

void Subscriber::subscribedTo(mosquitto *, void *self, int, int, const int *)
{
    auto *subscriber = static_cast<Subscriber *>(self);
    {
        std::lock_guard lock(subscriber->m_mutex);
        // Any acknowledgement sets the flag, and nothing clears it again.
        subscriber->m_subscribed = true;
    }
    subscriber->m_changed.notify_all();
}

void Subscriber::received(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *subscriber = static_cast<Subscriber *>(self);
    {
        std::lock_guard lock(subscriber->m_mutex);
        // Topic and payload are copied into QByteArrays, because libmosquitto keeps ownership of
        // the message; the arrival time is taken on the library's thread.
        subscriber->m_messages.push_back(
            {QByteArray(message->topic),
             QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
             message->retain, std::chrono::steady_clock::now()});
    }
    subscriber->m_changed.notify_all();
}
