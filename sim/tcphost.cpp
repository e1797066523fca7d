/*
 * Serves a simulated device to real TCP clients through a QTcpServer. Each accepted socket gets
 * its own stream from the factory. Every reply that stream produces goes to deliverReply with the
 * shared fault settings, which writes to that socket or disconnects it.
 */
#include "tcphost.h"

#include "hostsupport.h"
#include "simwire.h"

#include <memory>
#include <QTcpSocket>

TcpHost::TcpHost(const QString &link, std::function<SimStream()> newStream, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_newStream(std::move(newStream))
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpHost::accept);
}

bool TcpHost::listen(const QHostAddress &address, std::uint16_t port)
{
    return m_server.listen(address, port);
}

void TcpHost::accept()
{
    // Draining in a loop takes every pending connection, since one newConnection signal can stand
    // for several.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto stream = std::make_shared<SimStream>(m_newStream());
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The lambda shares ownership of the stream, so it lives as long as this connection, which
        // Qt removes when the socket is deleted.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, stream] {
            for (const SimExchange &exchange : stream->receive(socket->readAll())) {
                deliverReply(
                    socket, m_link, exchange, simwire::TcpReplyMs, m_faults,
                    [socket](const QByteArray &bytes) { socket->write(bytes); },
                    [socket] { socket->disconnectFromHost(); });
            }
        });
    }
}
