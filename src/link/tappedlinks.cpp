/*
 * Wraps a serial port and a TCP client so each write and read is also handed, with a clock time,
 * to the tap's observer when one is set. Losses the wrapped object reports are passed on as the
 * wrapper's own. Single bytes written to the serial port gather in m_written, stamped with the
 * time of the first, and go out as one frame when the port is opened, closed or read, or a block
 * is written.
 */
#include "tappedlinks.h"

#include "clock.h"
#include "trafficobserver.h"

TappedSerialPort::TappedSerialPort(std::unique_ptr<SerialPort> port, TrafficLink link,
                                   TrafficTap &tap)
    : m_port(std::move(port))
    , m_link(link)
    , m_tap(tap)
{
    m_port->setLostHandler([this] { reportLost(); });
}

void TappedSerialPort::flushWrites()
{
    if (m_written.isEmpty())
        return;
    if (m_tap.observer)
        m_tap.observer->bytesSent(m_link, m_written, m_writtenAt);
    m_written.clear();
}

void TappedSerialPort::keepWritten(QByteArrayView bytes)
{
    // With no observer nothing gathers, so flushWrites has nothing to report.
    if (!m_tap.observer)
        return;
    if (m_written.isEmpty())
        m_writtenAt = m_tap.clock.elapsedMs();
    m_written.append(bytes);
}

bool TappedSerialPort::open()
{
    flushWrites();
    return m_port->open();
}

void TappedSerialPort::close()
{
    flushWrites();
    m_port->close();
}

void TappedSerialPort::writeByte(std::uint8_t byte)
{
    const char asChar = char(byte);
    keepWritten(QByteArrayView(&asChar, 1));
    m_port->writeByte(byte);
}

void TappedSerialPort::writeBytes(const QByteArray &bytes)
{
    flushWrites();
    keepWritten(bytes);
    // The first flush ends any frame of single bytes; the block is then reported as a frame of its
    // own, before it reaches the port.
    flushWrites();
    m_port->writeBytes(bytes);
}

void TappedSerialPort::writeText(const QString &text)
{
    // Keeps the same low 8 bits the port writes, so the frame shows the bytes actually sent.
    if (m_tap.observer) {
        QByteArray bytes;
        bytes.reserve(text.size());
        for (const QChar c : text)
            bytes.append(char(c.unicode() & 0xFF));
        keepWritten(bytes);
    }
    m_port->writeText(text);
}

QByteArray TappedSerialPort::readAll()
{
    flushWrites();
    QByteArray bytes = m_port->readAll();
    if (m_tap.observer && !bytes.isEmpty())
        m_tap.observer->bytesReceived(m_link, bytes, m_tap.clock.elapsedMs());
    return bytes;
}

TappedTcpClient::TappedTcpClient(std::unique_ptr<TcpClient> client, TrafficTap &tap)
    : m_client(std::move(client))
    , m_tap(tap)
{
    m_client->setLostHandler([this] { reportLost(); });
}

bool TappedTcpClient::write(const QByteArray &block)
{
    const bool written = m_client->write(block);
    // Only a block the client took whole is reported as sent.
    if (written && m_tap.observer)
        m_tap.observer->bytesSent(TrafficLink::ControllerTcp, block, m_tap.clock.elapsedMs());
    return written;
}

QByteArray TappedTcpClient::reportTaken(QByteArray bytes)
{
    if (m_tap.observer && !bytes.isEmpty())
        m_tap.observer->bytesReceived(TrafficLink::ControllerTcp, bytes, m_tap.clock.elapsedMs());
    return bytes;
}

QByteArray TappedTcpClient::take(std::int64_t count)
{
    return reportTaken(m_client->take(count));
}

QByteArray TappedTcpClient::takeAll()
{
    return reportTaken(m_client->takeAll());
}

void TappedTcpClient::clearInput()
{
    // A stale reply thrown away is traffic too: what is already in is shown before the rest
    // is drained as usual.
    if (m_tap.observer)
        reportTaken(m_client->takeAll());
    // Without an observer the whole drain is left to the client.
    m_client->clearInput();
}
