/*
 * Runs the real serial port and TCP client against the simulator started as a separate process.
 * The tests cover a meter read that meets injected noise, a serial device that disappears, a
 * controller block read over TCP, a large garbage burst that must be read in bounded pieces before
 * the next reply is accepted, and a connect attempt to a stopped simulator. Each test starts a
 * SimProcess and asserts isReady before building a RealLink. It then points the link's serial port
 * or TCP client at the addresses the simulator reports.
 */
#include "reallink.h"
#include "simprocess.h"
#include "transportwaits.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QTest>

namespace {

TEST(EndToEnd, meterAnswersOverAPseudoTerminal_evenAfterNoise)
{
    // The arguments ask the simulator to add noise on the meter link for one reply, so the read
    // has to find its reply among stray bytes.
    SimProcess sim({QStringLiteral("--noise"), QStringLiteral("--fault-link"),
                    QStringLiteral("meter"), QStringLiteral("--fault-replies"),
                    QStringLiteral("1")});
    ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();
    RealLink real;
    real.meterPort->setPortName(sim.meterPort());
    ASSERT_TRUE(real.meterPort->open()) << real.meterPort->errorString().toStdString();

    const Reply reply = QCoro::waitFor(
        real.link->take()->readMeterPort({0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26}));

    EXPECT_TRUE(reply.ok());
    // One write means the noise did not cause the request to be sent again.
    EXPECT_EQ(reply.writes, 1);
    // The request asks for one register (bytes 4 and 5 are 0x0001), so the reply's byte count at
    // index 2 is 2.
    EXPECT_EQ(reply.frame[2], 2);
    EXPECT_TRUE(sim.log().contains(QStringLiteral("noise")));
}

TEST(EndToEnd, serialPortWhoseDeviceVanished_isClosed)
{
    SimProcess sim;
    ASSERT_TRUE(sim.isReady());
    RealLink real;
    real.meterPort->setPortName(sim.meterPort());
    ASSERT_TRUE(real.meterPort->open());

    // Stopping the simulator takes away the pseudo-terminal under the open port, and the wait
    // gives the link time to notice that the device is gone.
    ASSERT_TRUE(sim.stop());
    QTest::qWait(500);

    EXPECT_FALSE(real.link->isUp(Route::MeterPort));
    EXPECT_FALSE(real.meterPort->errorString().isEmpty());
}

TEST(EndToEnd, controllerSendsTheMeasurementBlockOverTcp)
{
    SimProcess sim;
    ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();
    RealLink real;
    TcpClient &lan = *real.lan;
    lan.setHost(sim.tcpHost());
    lan.setPort(sim.tcpPort());
    ASSERT_TRUE(connectNow(lan)) << lan.errorString().toStdString();

    const Reply reply = QCoro::waitFor(
        real.link->take()->readControllerLan({0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E}));

    EXPECT_TRUE(reply.ok());
    // The request asks for 0x1B = 27 registers, so the byte count is 27 * 2 = 54.
    EXPECT_EQ(reply.frame[2], 54);
    lan.disconnectFromHost();
    EXPECT_TRUE(sim.stop());
}

TEST(EndToEnd, garbageBurstFromTheController_isBoundedAndTheNextReplyAccepted)
{
    // The burst is 1 << 20 = 1,048,576 garbage bytes, aimed at the controller TCP link for one
    // reply.
    SimProcess sim({QStringLiteral("--burst"), QString::number(1 << 20),
                    QStringLiteral("--fault-link"), QStringLiteral("controller-tcp"),
                    QStringLiteral("--fault-replies"), QStringLiteral("1")});
    ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();
    RealLink real;
    TcpClient &lan = *real.lan;
    lan.setHost(sim.tcpHost());
    lan.setPort(sim.tcpPort());
    ASSERT_TRUE(connectNow(lan)) << lan.errorString().toStdString();
    const modbus::Frame block = {0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E};

    // The request is written straight to the client, not through the link, so the test can watch
    // the input fill before the link reads anything.
    ASSERT_TRUE(lan.write(modbus::toByteArray(block)));
    // The burst fills the socket's input up to its limit, and no further.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lan.bytesAvailable() >= 4096; }, SimProcess::WaitMs));
    EXPECT_EQ(lan.bytesAvailable(), 4096);
    // The rest comes only as the input is taken. Once the burst and its reply are all in, the
    // link has what is left in the input to discard before its own request.
    const std::int64_t burstAndReply = (1 << 20) + 59;
    std::int64_t taken = 0;
    std::int64_t mostHeld = 0;
    // The reply's 59 bytes are slave, function and byte count (3), then 54 data bytes, then 2 CRC
    // bytes. The lambda records the most bytes ever held at once and takes whatever is held until
    // taken plus held covers the whole stream. Those last held bytes are left for the link to
    // discard.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            mostHeld = std::max(mostHeld, lan.bytesAvailable());
            if (taken + lan.bytesAvailable() >= burstAndReply)
                return true;
            taken += lan.takeAll().size();
            return false;
        },
        SimProcess::WaitMs))
        << taken << " bytes taken";
    // If more than 4096 bytes were ever held at once, the input limit did not bound the burst.
    EXPECT_LE(mostHeld, 4096);

    // This succeeds only if the link throws away the leftover burst and reply before it sends its
    // own request and reads the answer.
    const Reply reply = QCoro::waitFor(real.link->take()->readControllerLan(block));
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.frame[2], 54);
    EXPECT_TRUE(sim.log().contains(QStringLiteral("burst")));
}

TEST(EndToEnd, connectToAClosedPort_failsWithinTheTimeout)
{
    SimProcess sim;
    ASSERT_TRUE(sim.isReady());
    const QString host = sim.tcpHost();
    const std::uint16_t port = sim.tcpPort();
    // The simulator is stopped after its address is noted, so the connect goes to a port where
    // nothing listens.
    ASSERT_TRUE(sim.stop());

    RealLink real;
    TcpClient &lan = *real.lan;
    lan.setHost(host);
    lan.setPort(port);
    EXPECT_FALSE(connectNow(lan));
    EXPECT_FALSE(lan.errorString().isEmpty());
}

} // namespace
