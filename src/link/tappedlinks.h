#pragma once

#include "serialport.h"
#include "tcpclient.h"
#include "trafficframe.h"

#include <memory>

class Clock;
class TrafficObserver;

// Where the device link reports its traffic. With no observer every tap is a pointer test.
struct TrafficTap
{
    Clock &clock;
    TrafficObserver *observer = nullptr;
};

// A serial port that tells the tap what it writes and reads. Bytes written one by one form
// one frame until something else happens on the port or the link waits (flushWrites()).
class TappedSerialPort final : public SerialPort
{
public:
    TappedSerialPort(std::unique_ptr<SerialPort> port, TrafficLink link, TrafficTap &tap);

    // Hands the bytes written since the last frame to the tap as one frame.
    void flushWrites();

    void setPortName(const QString &name) override { m_port->setPortName(name); }
    QString portName() const override { return m_port->portName(); }
    void setBaudRate(std::int32_t baud) override { m_port->setBaudRate(baud); }
    std::int32_t baudRate() const override { return m_port->baudRate(); }
    bool open() override;
    void close() override;
    bool isOpen() const override { return m_port->isOpen(); }
    QString errorString() const override { return m_port->errorString(); }
    bool accessDenied() const override { return m_port->accessDenied(); }
    void writeByte(std::uint8_t byte) override;
    void writeBytes(const QByteArray &bytes) override;
    void writeText(const QString &text) override;
    QByteArray readAll() override;

private:
    void keepWritten(QByteArrayView bytes);

    std::unique_ptr<SerialPort> m_port;
    TrafficLink m_link;
    TrafficTap &m_tap;
    QByteArray m_written;
    std::int64_t m_writtenAt = 0;
};

// A TCP client that tells the tap what it writes and takes, and what it throws away unread.
class TappedTcpClient final : public TcpClient
{
public:
    TappedTcpClient(std::unique_ptr<TcpClient> client, TrafficTap &tap);

    void setHost(const QString &host) override { m_client->setHost(host); }
    QString host() const override { return m_client->host(); }
    void setPort(std::uint16_t port) override { m_client->setPort(port); }
    std::uint16_t port() const override { return m_client->port(); }
    bool startConnect() override { return m_client->startConnect(); }
    bool connecting() const override { return m_client->connecting(); }
    void abandonConnect() override { m_client->abandonConnect(); }
    bool isConnected() const override { return m_client->isConnected(); }
    void disconnectFromHost() override { m_client->disconnectFromHost(); }
    QString errorString() const override { return m_client->errorString(); }
    bool write(const QByteArray &block) override;
    std::int64_t bytesAvailable() const override { return m_client->bytesAvailable(); }
    QByteArray take(std::int64_t count) override;
    QByteArray takeAll() override;
    void clearInput() override;
    void closeSocket() override { m_client->closeSocket(); }

private:
    QByteArray reportTaken(QByteArray bytes);

    std::unique_ptr<TcpClient> m_client;
    TrafficTap &m_tap;
};
