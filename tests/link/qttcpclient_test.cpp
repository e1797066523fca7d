#include "qttcpclient.h"
#include "realclock.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

TEST(QtTcpClient, connectRunsNoTimerHandler_butTheDataWaitKeepsTheWindowAlive)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    RealClock clock;
    QtTcpClient client(clock);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.serverPort());
    client.setConnectTimeout(1000);
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { ++ticks; });
    poll.start(0);

    ASSERT_TRUE(client.connectToHost()) << client.errorString().toStdString();
    EXPECT_EQ(ticks, 0);

    // A silent peer: window events go on while the client waits for its first byte.
    EXPECT_FALSE(client.waitForData(50));
    EXPECT_GT(ticks, 0);

    // Data that arrives ends the wait.
    ASSERT_TRUE(clock.waitFor(1000, [&] { return server.hasPendingConnections(); }));
    QTcpSocket *peer = server.nextPendingConnection();
    peer->write("\x02\x03", 2);
    EXPECT_TRUE(client.waitForData(10000));
    EXPECT_EQ(client.bytesAvailable(), 2);
}

} // namespace
