#pragma once

#include "tcpclient.h"

#include <QTcpSocket>

class Clock;

// TcpClient on QTcpSocket. Arriving data and every change of the connection wake the clock,
// from the event loop. The socket holds a few kilobytes of input at most.
class QtTcpClient final : public QObject, public TcpClient
{
    Q_OBJECT
public:
    explicit QtTcpClient(Clock &clock, QObject *parent = nullptr);
    ~QtTcpClient() override;

    void setHost(const QString &host) override;
    QString host() const override;
    void setPort(std::uint16_t port) override;
    std::uint16_t port() const override;

    bool startConnect() override;
    bool connecting() const override;
    void abandonConnect() override;
    bool isConnected() const override;
    void disconnectFromHost() override;
    QString errorString() const override;

    bool write(const QByteArray &block) override;
    std::int64_t bytesAvailable() const override;
    QByteArray take(std::int64_t count) override;
    QByteArray takeAll() override;
    void clearInput() override;
    void closeSocket() override;

private:
    void onDisconnected();

    Clock &m_clock;
    QTcpSocket m_socket;
    QString m_host;
    std::uint16_t m_port = 0;
    QString m_error;
    // Set while this side ends the connection, so only an end the far side caused is a loss.
    bool m_leaving = false;
};
