#pragma once

#include "tcpclient.h"

#include <QTcpSocket>

class Clock;

// TcpClient on QTcpSocket. Its waits for the connection and for data go through the clock
// and hold back user input: a click or key press made meanwhile is handled only after the
// wait. Timers, socket notifications and posted events still run during these waits, so a
// timer's handler can start another exchange; and the link's Delay handles all events,
// user input included.
class QtTcpClient final : public QObject, public TcpClient
{
    Q_OBJECT
public:
    explicit QtTcpClient(Clock &clock, QObject *parent = nullptr);

    void setHost(const QString &host) override;
    QString host() const override;
    void setPort(std::uint16_t port) override;
    std::uint16_t port() const override;
    void setConnectTimeout(int ms) override;

    bool connectToHost() override;
    bool isConnected() const override;
    void disconnectFromHost() override;
    QString errorString() const override;

    bool write(const QByteArray &block) override;
    bool waitForData(int ms) override;
    std::int64_t bytesAvailable() const override;
    QByteArray take(std::int64_t count) override;
    QByteArray takeAll() override;
    void clearInput() override;
    void closeSocket() override;

private:
    Clock &m_clock;
    QTcpSocket m_socket;
    QString m_host;
    std::uint16_t m_port = 0;
    int m_connectTimeout = 1000;
    QString m_error;
};
