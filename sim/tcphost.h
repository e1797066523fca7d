#pragma once

#include "simfaults.h"
#include "simstream.h"

#include <functional>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

// Serves a simulated device on TCP: raw RTU frames in both directions, one fresh stream into
// the device for every connection.
class TcpHost : public QObject
{
    Q_OBJECT
public:
    TcpHost(const QString &link, std::function<SimStream()> newStream, QObject *parent = nullptr);

    // Port 0 picks a free port; serverPort() tells which.
    bool listen(const QHostAddress &address, std::uint16_t port);
    QHostAddress serverAddress() const { return m_server.serverAddress(); }
    std::uint16_t serverPort() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    SimFaults &faults() { return m_faults; }

private:
    void accept();

    QString m_link;
    std::function<SimStream()> m_newStream;
    QTcpServer m_server;
    SimFaults m_faults;
};
