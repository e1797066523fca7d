#include "qttcpclient.h"
#include "realclock.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTimer>

namespace {

TEST(QtTcpClient, connectAndDataWaits_runNoTimerHandler)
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
    EXPECT_FALSE(client.waitForData(50));
    EXPECT_EQ(ticks, 0);

    // The timer does tick where events are handled.
    clock.delay(20);
    EXPECT_GT(ticks, 0);
}

} // namespace
