/*
 * Wraps one QTcpSocket as the link's TCP client: arriving data, state changes and errors wake the
 * clock through queued calls, so waits end from the event loop. m_leaving is set by every call
 * that ends the connection from this side and cleared by startConnect, and it decides whether a
 * disconnect is reported as lost. The caller drains input through take, takeAll and clearInput.
 */
#include "qttcpclient.h"

#include "clock.h"
#include "devicelink.h"

namespace {

// A flooding peer cannot make the socket hold more than this; the rest waits in the system's
// buffers, where the TCP window holds the peer back.
constexpr qint64 InputLimit = 4096;
// Discarding input pulls in at most this much time's worth of what the system still holds.
constexpr std::int64_t ClearInputMs = 200;

} // namespace

QtTcpClient::QtTcpClient(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    // Without this cap QTcpSocket would read everything that arrives into memory.
    m_socket.setReadBufferSize(InputLimit);
    connect(&m_socket, &QTcpSocket::readyRead, &m_clock, &Clock::wake, Qt::QueuedConnection);
    connect(&m_socket, &QTcpSocket::stateChanged, &m_clock, &Clock::wake, Qt::QueuedConnection);
    connect(&m_socket, &QTcpSocket::errorOccurred, &m_clock, &Clock::wake, Qt::QueuedConnection);
    // Turns off Nagle's algorithm once connected, so short frames go out without waiting to be
    // batched.
    connect(&m_socket, &QTcpSocket::connected, this,
            [this] { m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    connect(&m_socket, &QTcpSocket::disconnected, this, &QtTcpClient::onDisconnected);
}

QtTcpClient::~QtTcpClient()
{
    // The socket closes a live connection as it goes; that is no loss to report.
    m_socket.disconnect(this);
}

void QtTcpClient::onDisconnected()
{
    if (m_leaving)
        return;
    qCWarning(lcLink) << "connection to" << m_host << "lost:" << m_socket.errorString();
    reportLost();
}

void QtTcpClient::setHost(const QString &host)
{
    m_host = host;
}

QString QtTcpClient::host() const
{
    return m_host;
}

void QtTcpClient::setPort(std::uint16_t port)
{
    m_port = port;
}

std::uint16_t QtTcpClient::port() const
{
    return m_port;
}

bool QtTcpClient::startConnect()
{
    if (isConnected())
        return true;
    m_error.clear();
    m_leaving = false;
    // Drops any attempt or closing connection left from before, so connectToHost starts from an
    // unconnected socket.
    m_socket.abort();
    if (m_host.trimmed().isEmpty()) {
        m_error = tr("No host address is set.");
        return false;
    }
    // True here means only that the attempt began; its end, good or bad, wakes the clock through
    // stateChanged or errorOccurred.
    m_socket.connectToHost(m_host, m_port);
    return true;
}

bool QtTcpClient::connecting() const
{
    const auto state = m_socket.state();
    return state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
}

void QtTcpClient::abandonConnect()
{
    if (!connecting())
        return;
    // Set before the abort, so a disconnect the abort raises is not taken as a lost connection.
    m_leaving = true;
    m_socket.abort();
    // Stored after the abort, so errorString gives the timeout rather than the socket's own
    // message.
    m_error = tr("Connection to %1:%2 timed out.").arg(m_host).arg(m_port);
}

bool QtTcpClient::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void QtTcpClient::disconnectFromHost()
{
    m_leaving = true;
    m_socket.disconnectFromHost();
}

QString QtTcpClient::errorString() const
{
    return m_error.isEmpty() ? m_socket.errorString() : m_error;
}

bool QtTcpClient::write(const QByteArray &block)
{
    if (!isConnected() || m_socket.write(block) != block.size())
        return false;
    m_socket.flush();
    return true;
}

std::int64_t QtTcpClient::bytesAvailable() const
{
    return m_socket.bytesAvailable();
}

QByteArray QtTcpClient::take(std::int64_t count)
{
    return m_socket.read(count);
}

QByteArray QtTcpClient::takeAll()
{
    return m_socket.readAll();
}

void QtTcpClient::clearInput()
{
    const std::int64_t until = m_clock.elapsedMs() + ClearInputMs;
    do {
        // Each pass skips what Qt holds, then waitForReadyRead(0) pulls in more from the system
        // without blocking; draining stops when nothing more is waiting, the connection is gone,
        // or ClearInputMs has passed.
        m_socket.skip(m_socket.bytesAvailable());
    } while (isConnected() && m_clock.elapsedMs() < until && m_socket.waitForReadyRead(0));
}

void QtTcpClient::closeSocket()
{
    // Abort discards unsent data at once; the flag keeps this from counting as a loss.
    m_leaving = true;
    m_socket.abort();
}
