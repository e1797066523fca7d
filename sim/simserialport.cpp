/*
 * Connects a simulated serial port to a SimStream under a VirtualClock. Writes are logged and, at
 * the device's baud, parsed at once. Each reply passes through SimFaults and is scheduled as
 * pieces on the clock. A session token drops deliveries that were scheduled before the last close.
 */
#include "simserialport.h"

SimSerialPort::SimSerialPort(VirtualClock &clock, SimStream device, std::int32_t deviceBaud)
    : m_clock(clock)
    , m_device(std::move(device))
    , m_deviceBaud(deviceBaud)
{}

bool SimSerialPort::open()
{
    if (m_open)
        return true;
    // A failure set by failOpen() takes precedence, and the port stays closed.
    if (!m_openFailure.isEmpty()) {
        m_error = m_openFailure;
        m_accessDenied = m_openFailureDenied;
        return false;
    }
    m_error.clear();
    m_accessDenied = false;
    m_open = true;
    return true;
}

void SimSerialPort::close()
{
    m_open = false;
    m_input.clear();
    // Replacing the token expires the weak pointers held by pending deliveries, so none of them
    // lands after closing.
    m_session = std::make_shared<int>(0);
}

void SimSerialPort::vanish(const QString &error)
{
    if (!m_open)
        return;
    close();
    m_error = error;
    reportLost();
    m_clock.wake();
}

void SimSerialPort::writeByte(std::uint8_t byte)
{
    send(QByteArray(1, char(byte)));
}

void SimSerialPort::writeText(const QString &text)
{
    QByteArray bytes;
    // Only the low byte of each UTF-16 unit goes out: U+00E9 sends 0xE9, and characters above
    // U+00FF lose their high byte.
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF));
    send(bytes);
}

QByteArray SimSerialPort::readAll()
{
    return std::exchange(m_input, {});
}

void SimSerialPort::failOpen(const QString &error, bool accessDenied)
{
    m_openFailure = error;
    m_openFailureDenied = accessDenied;
}

void SimSerialPort::send(const QByteArray &bytes)
{
    if (!m_open)
        return;
    const std::int64_t now = m_clock.elapsedMs();
    // Writes made at the same virtual millisecond merge into one entry.
    if (!m_writes.empty() && m_writes.back().timeMs == now)
        m_writes.back().bytes.append(bytes);
    else
        m_writes.push_back({now, bytes});

    // Bytes sent at a mismatched baud are still recorded in writes, but the device never sees
    // them.
    if (m_baud != m_deviceBaud)
        return;
    for (const SimExchange &exchange : m_device.receive(bytes)) {
        const int replyMs =
            simwire::serialReplyMs(exchange.request.size(), exchange.reply.size(), m_deviceBaud);
        // Piece times are offsets from the moment the reply would be complete. closeAfterMs is not
        // used, so a drop fault only withholds the reply on this port.
        for (const SimFaults::Piece &piece : m_faults.deliver(exchange.reply).pieces)
            arrive(replyMs + piece.afterMs, piece.bytes);
    }
}

void SimSerialPort::arrive(int afterMs, const QByteArray &bytes)
{
    m_clock.schedule(std::uint32_t(afterMs), [this, session = std::weak_ptr(m_session), bytes] {
        if (session.expired())
            return;
        m_input.append(bytes);
        m_clock.wake();
    });
}

void SimSerialPort::inject(const QByteArray &bytes)
{
    if (!m_open)
        return;
    m_input.append(bytes);
    m_clock.wake();
}
