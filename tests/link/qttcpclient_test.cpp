/*
 * Checks that QtTcpClient's connection and incoming data end a RealClock wait as soon as they
 * happen, not when its 60-second limit runs out. A local QTcpServer accepts the connection and
 * sends two bytes, and the whole test must finish in under 30 s.
 */
#include "qttcpclient.h"
#include "realclock.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Wraps clock.waitFor in a task so that QCoro::waitFor can block on it. The tests expect true once
// the condition holds within the limit.
QCoro::Task<bool> waitUntil(Clock &clock, std::uint32_t ms, std::function<bool()> ready)
{
    co_return co_await clock.waitFor(ms, std::move(ready));
}

TEST(QtTcpClient, theConnectionAndArrivingData_endTheirWaitsAtOnce)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    RealClock clock;
    QtTcpClient client(clock);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.serverPort());
    QElapsedTimer elapsed;
    elapsed.start();

    ASSERT_TRUE(client.startConnect());
    EXPECT_TRUE(QCoro::waitFor(waitUntil(clock, 60000, [&] { return !client.connecting(); })));
    ASSERT_TRUE(client.isConnected()) << client.errorString().toStdString();

    EXPECT_TRUE(
        QCoro::waitFor(waitUntil(clock, 60000, [&] { return server.hasPendingConnections(); })));
    QTcpSocket *peer = server.nextPendingConnection();
    // The peer writes after 20 ms, so the client is already waiting when the bytes arrive.
    QTimer::singleShot(20, peer, [peer] { peer->write("\x02\x03", 2); });
    EXPECT_TRUE(
        QCoro::waitFor(waitUntil(clock, 60000, [&] { return client.bytesAvailable() > 0; })));
    EXPECT_EQ(client.bytesAvailable(), 2);
    EXPECT_LT(elapsed.elapsed(), 30000);
}

} // namespace
