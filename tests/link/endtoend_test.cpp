#include "qtdevicelink.h"
#include "realclock.h"
#include "serialport.h"
#include "simprocess.h"
#include "tcpclient.h"

#include <gtest/gtest.h>

namespace {

// The device link on the real Qt serial port and TCP client, against corvalen-sim.
struct RealLink
{
    RealClock clock;
    std::unique_ptr<DeviceLink> link = makeQtDeviceLink(clock);
};

TEST(EndToEnd, meterAnswersOverAPseudoTerminal_evenAfterNoise)
{
    SimProcess sim({QStringLiteral("--noise"), QStringLiteral("--fault-link"),
                    QStringLiteral("meter"), QStringLiteral("--fault-replies"),
                    QStringLiteral("1")});
    ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();
    RealLink real;
    real.link->ComPort1().setPortName(sim.meterPort());
    ASSERT_TRUE(real.link->ComPort1().open()) << real.link->ComPort1().errorString().toStdString();

    const SerialOutcome outcome =
        real.link->serialRequest({0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26});

    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.attempts, 1);
    EXPECT_EQ(real.link->rx.RxFrame[2], 2);
    EXPECT_TRUE(sim.log().contains(QStringLiteral("noise")));
}

TEST(EndToEnd, serialPortWhoseDeviceVanished_isClosed)
{
    SimProcess sim;
    ASSERT_TRUE(sim.isReady());
    RealLink real;
    real.link->ComPort1().setPortName(sim.meterPort());
    ASSERT_TRUE(real.link->ComPort1().open());

    ASSERT_TRUE(sim.stop());
    real.clock.delay(500);

    EXPECT_FALSE(real.link->ComPort1().isOpen());
    EXPECT_FALSE(real.link->ComPort1().errorString().isEmpty());
}

TEST(EndToEnd, controllerSendsTheMeasurementBlockOverTcp)
{
    SimProcess sim;
    ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();
    RealLink real;
    TcpClient &lan = real.link->IdTCPClient1();
    lan.setHost(sim.tcpHost());
    lan.setPort(sim.tcpPort());
    ASSERT_TRUE(lan.connectToHost()) << lan.errorString().toStdString();

    std::int32_t cc = -1;
    real.link->Read_idTCPClient_data(59, {0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E}, cc);

    EXPECT_EQ(cc, 0);
    EXPECT_EQ(real.link->rx.RxFrame[2], 54);
    lan.disconnectFromHost();
    EXPECT_TRUE(sim.stop());
}

TEST(EndToEnd, garbageBurstFromTheController_isBoundedAndTheNextReplyAccepted)
{
    SimProcess sim({QStringLiteral("--burst"), QString::number(1 << 20),
                    QStringLiteral("--fault-link"), QStringLiteral("controller-tcp"),
                    QStringLiteral("--fault-replies"), QStringLiteral("1")});
    ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();
    RealLink real;
    TcpClient &lan = real.link->IdTCPClient1();
    lan.setHost(sim.tcpHost());
    lan.setPort(sim.tcpPort());
    ASSERT_TRUE(lan.connectToHost()) << lan.errorString().toStdString();
    const modbus::Frame block = {0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E};

    ASSERT_TRUE(lan.write(modbus::toByteArray(block)));
    // The burst fills the socket's input up to its limit, and no further.
    ASSERT_TRUE(
        real.clock.waitFor(SimProcess::WaitMs, [&] { return lan.bytesAvailable() >= 4096; }));
    EXPECT_EQ(lan.bytesAvailable(), 4096);
    // The rest comes only as the input is taken. Once the burst and its reply are all in, the
    // link has what is left in the input to discard before its own request.
    const std::int64_t burstAndReply = (1 << 20) + 59;
    std::int64_t taken = 0;
    std::int64_t mostHeld = 0;
    EXPECT_TRUE(real.clock.waitFor(SimProcess::WaitMs,
                                   [&] {
                                       mostHeld = std::max(mostHeld, lan.bytesAvailable());
                                       if (taken + lan.bytesAvailable() >= burstAndReply)
                                           return true;
                                       taken += lan.takeAll().size();
                                       return false;
                                   }))
        << taken << " bytes taken";
    EXPECT_LE(mostHeld, 4096);

    std::int32_t cc = -1;
    real.link->Read_idTCPClient_data(59, block, cc);
    EXPECT_EQ(cc, 0);
    EXPECT_EQ(real.link->rx.RxFrame[2], 54);
    EXPECT_TRUE(sim.log().contains(QStringLiteral("burst")));
}

TEST(EndToEnd, connectToAClosedPort_failsWithinTheTimeout)
{
    SimProcess sim;
    ASSERT_TRUE(sim.isReady());
    const QString host = sim.tcpHost();
    const std::uint16_t port = sim.tcpPort();
    ASSERT_TRUE(sim.stop());

    RealLink real;
    TcpClient &lan = real.link->IdTCPClient1();
    lan.setHost(host);
    lan.setPort(port);
    EXPECT_FALSE(lan.connectToHost());
    EXPECT_FALSE(lan.errorString().isEmpty());
}

} // namespace
