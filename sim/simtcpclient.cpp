/*
 * Simulates a TCP client talking to a simulated device, in virtual time. A write goes straight
 * into the device's stream. Each reply is cut into pieces by the fault settings, and each piece is
 * scheduled on the clock to land in the input buffer; a fault may also schedule a close. Every
 * scheduled action holds a weak reference to the current session token. Ending a connection
 * replaces that token, which silently drops any replies or connects still pending from it.
 */
#include "simtcpclient.h"

#include <algorithm>

SimTcpClient::SimTcpClient(VirtualClock &clock, SimStream device)
    : m_clock(clock)
    , m_device(std::move(device))
{}

bool SimTcpClient::startConnect()
{
    // Every attempt is logged, even one made while already connected or with no host set.
    m_connectAttempts.push_back(m_clock.elapsedMs());
    if (m_connected)
        return true;
    if (m_host.trimmed().isEmpty()) {
        m_error = QStringLiteral("No host address is set.");
        return false;
    }
    // Replacing the session here drops anything still scheduled from an earlier attempt or
    // connection.
    endConnection();
    m_connecting = true;
    // With TimeOut nothing is scheduled, so connecting() stays true until abandonConnect() or
    // another end.
    if (m_connectOutcome == ConnectOutcome::TimeOut)
        return true;
    later(ConnectMs, [this] {
        m_connecting = false;
        if (m_connectOutcome == ConnectOutcome::Refuse) {
            m_error = QStringLiteral("Connection refused");
            return;
        }
        m_error.clear();
        m_input.clear();
        // Each connection restarts the device stream, so half a request left from the last
        // connection cannot join the next one.
        m_device.clear();
        m_connected = true;
    });
    return true;
}

void SimTcpClient::abandonConnect()
{
    if (!m_connecting)
        return;
    endConnection();
    m_error = QStringLiteral("Connect timed out");
}

void SimTcpClient::disconnectFromHost()
{
    endConnection();
    m_input.clear();
}

void SimTcpClient::closeSocket()
{
    disconnectFromHost();
}

bool SimTcpClient::write(const QByteArray &block)
{
    if (!m_connected) {
        m_error = QStringLiteral("Not connected");
        return false;
    }
    m_writes.push_back({m_clock.elapsedMs(), block});
    // One block can complete several requests, and each reply is delivered on its own; a piece
    // with afterMs 2 lands 3 + 2 = 5 ms after the write.
    for (const SimExchange &exchange : m_device.receive(block)) {
        const SimFaults::Delivery delivery = m_faults.deliver(exchange.reply);
        for (const SimFaults::Piece &piece : delivery.pieces) {
            later(simwire::TcpReplyMs + piece.afterMs,
                  [this, bytes = piece.bytes] { m_input.append(bytes); });
        }
        if (delivery.closeAfterMs)
            later(simwire::TcpReplyMs + *delivery.closeAfterMs, [this] { lose(); });
    }
    return true;
}

QByteArray SimTcpClient::take(std::int64_t count)
{
    // The clamp keeps count within 0..size: asking for 10 of 4 bytes returns 4, and a negative
    // count returns none.
    const QByteArray taken = m_input.first(std::clamp<qsizetype>(count, 0, m_input.size()));
    m_input.remove(0, taken.size());
    return taken;
}

QByteArray SimTcpClient::takeAll()
{
    return std::exchange(m_input, {});
}

void SimTcpClient::dropConnection()
{
    if (!m_connected)
        return;
    lose();
    m_clock.wake();
}

void SimTcpClient::lose()
{
    endConnection();
    m_error = QStringLiteral("The remote host closed the connection");
    reportLost();
}

void SimTcpClient::endConnection()
{
    m_connected = false;
    m_connecting = false;
    // A new token expires the old one, so actions scheduled under it find their weak_ptr expired
    // and skip.
    m_session = std::make_shared<int>(0);
}

void SimTcpClient::later(int afterMs, std::function<void()> action)
{
    m_clock.schedule(std::uint32_t(afterMs),
                     [this, session = std::weak_ptr(m_session), action = std::move(action)] {
                         // The clock is woken only after an action that ran, so a dropped action
                         // wakes nothing.
                         if (session.expired())
                             return;
                         action();
                         m_clock.wake();
                     });
}

void SimTcpClient::inject(const QByteArray &bytes)
{
    // Bytes offered while not connected are discarded.
    if (!m_connected)
        return;
    m_input.append(bytes);
    m_clock.wake();
}
