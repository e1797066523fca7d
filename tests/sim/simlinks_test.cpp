/*
 * Drives the simulated serial ports and TCP client against the simulated meter and controller on a
 * virtual clock, checking when replies arrive, what gets recorded and how failures show. Rig
 * builds the clock, meter and controller in that order, because the meter reads the clock and the
 * controller is built on the meter. MeterPort adds an opened port and ControllerLink a TCP client
 * aimed at the controller. Tests write a request, move the clock directly or through waits that
 * run on it, then read what arrived.
 */
#include "bytes.h"
#include "runtask.h"
#include "simcontroller.h"
#include "simmeter.h"
#include "simserialport.h"
#include "simtcpclient.h"
#include "transportwaits.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

namespace {

struct Rig
{
    VirtualClock clock;
    // Reads the clock through this, so clock must be declared, and therefore constructed, before
    // meter.
    SimMeter meter{[this] {
        return clock.elapsedMs();
    }};
    SimController controller{meter};
};

void writeBytes(SerialPort &port, const QByteArray &bytes)
{
    for (const char byte : bytes)
        port.writeByte(std::uint8_t(byte));
}

struct MeterPort : Rig
{
    SimSerialPort port{clock, meter.serialStream(), SimMeter::Baud};

    MeterPort()
    {
        // The meter answers at 19200; wrongSpeed shows that 115200 gets no reply.
        port.setBaudRate(19200);
        port.open();
    }

    // Virtual milliseconds until a wait for the reply on the clock ended, or nothing within
    // `ms`. Only a wake ends the wait early.
    std::optional<std::int64_t> waitForReply(qsizetype length, std::uint32_t ms = 2000)
    {
        const std::int64_t start = clock.elapsedMs();
        QByteArray reply;
        // The predicate appends each read to reply, so bytes from several arrivals count toward
        // length. runTask returns whether the predicate was met before ms ran out.
        const bool whole = runTask(clock, waitOnClock(clock, ms, [&] {
                                       reply += port.readAll();
                                       return reply.size() >= length;
                                   }));
        // Kept even when the wait fails, so a test can look at a partial reply.
        received = reply;
        return whole ? std::optional(clock.elapsedMs() - start) : std::nullopt;
    }

    QByteArray received;
};

TEST(SimSerialPort, shortReply_arrivesAfterAboutTenMilliseconds_andWakesTheClock)
{
    MeterPort rig;
    writeBytes(rig.port, hex("02 03 00 65 00 01 94 26"));
    const auto took = rig.waitForReply(7);
    ASSERT_TRUE(took);
    // This 7-byte reply takes 8 to 15 ms; the 21-byte reply of the next test takes 17 to 25 ms at
    // the same speed.
    EXPECT_GE(*took, 8);
    EXPECT_LE(*took, 15);
    EXPECT_EQ(rig.received.first(3), hex("02 03 02"));
    EXPECT_TRUE(modbus::checkCrc(rig.received));
}

TEST(SimSerialPort, longerReply_takesLongerAtTheSameSpeed)
{
    MeterPort rig;
    writeBytes(rig.port, hex("02 03 00 DE 00 08 24 05"));
    const auto took = rig.waitForReply(21);
    ASSERT_TRUE(took);
    EXPECT_GE(*took, 17);
    EXPECT_LE(*took, 25);
}

TEST(SimSerialPort, writesAreRecordedWithTheirVirtualTime)
{
    MeterPort rig;
    const QByteArray request = hex("02 03 00 65 00 01 94 26");
    rig.port.faults().noAnswer = SimFaults::Always;
    for (int attempt = 0; attempt < 5; ++attempt) {
        writeBytes(rig.port, request);
        // With noAnswer Always, nothing comes back, so the writes are stamped 0, 2000, 4000, 6000
        // and 8000 virtual ms.
        rig.clock.advance(2000);
    }
    ASSERT_EQ(rig.port.writes().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.port.writes()[i].timeMs, std::int64_t(2000 * i));
        EXPECT_EQ(rig.port.writes()[i].bytes, request);
    }
    EXPECT_TRUE(rig.port.readAll().isEmpty());
}

TEST(SimSerialPort, wrongSpeed_orClosedPort_getsNoReply)
{
    MeterPort rig;
    rig.port.setBaudRate(115200);
    writeBytes(rig.port, hex("02 03 00 65 00 01 94 26"));
    EXPECT_FALSE(rig.waitForReply(1));

    rig.port.setBaudRate(19200);
    rig.port.close();
    writeBytes(rig.port, hex("02 03 00 65 00 01 94 26"));
    // Still one, because the write made while the port was closed is not recorded.
    EXPECT_EQ(rig.port.writes().size(), 1u);
    rig.port.open();
    EXPECT_FALSE(rig.waitForReply(1));
}

TEST(SimSerialPort, replyInFlight_isLostWhenThePortCloses)
{
    MeterPort rig;
    writeBytes(rig.port, hex("02 03 00 65 00 01 94 26"));
    // At 5 ms the reply is still in flight, and closing drops it.
    rig.clock.advance(5);
    rig.port.close();
    rig.port.open();
    EXPECT_FALSE(rig.waitForReply(1));
}

TEST(SimSerialPort, splitReply_arrivesInTwoReads)
{
    MeterPort rig;
    rig.port.faults().split = 1;
    writeBytes(rig.port, hex("02 03 00 65 00 01 94 26"));
    // After 20 ms the first 4 bytes of the 7-byte reply are there; the other 3 arrive only after
    // the 50 ms split gap.
    rig.clock.advance(20);
    EXPECT_EQ(rig.port.readAll().size(), 4);
    rig.clock.advance(50);
    EXPECT_EQ(rig.port.readAll().size(), 3);
}

TEST(SimSerialPort, failingOpen_reportsItsErrorUntilCleared)
{
    Rig rig;
    SimSerialPort port(rig.clock, rig.meter.serialStream(), SimMeter::Baud);
    // The second argument marks the failure as access denied. The next failOpen without it clears
    // that flag, and an empty message lets open succeed again.
    port.failOpen(QStringLiteral("Permission denied"), true);
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.errorString(), QStringLiteral("Permission denied"));
    EXPECT_TRUE(port.accessDenied());
    port.failOpen(QStringLiteral("No such file or directory"));
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.accessDenied());
    port.failOpen({});
    EXPECT_TRUE(port.open());
    EXPECT_TRUE(port.isOpen());
}

TEST(SimSerialPort, controllerUsbPort_answersAtItsOwnSpeed)
{
    Rig rig;
    SimSerialPort usb(rig.clock, rig.controller.usbStream(), SimController::UsbBaud);
    usb.setBaudRate(115200);
    ASSERT_TRUE(usb.open());
    // Each byte goes through writeText as one Latin-1 character. The controller answers with the
    // same eight bytes within 10 ms.
    usb.writeText(QString::fromLatin1(hex("03 06 01 F5 00 07 D8 24")));
    rig.clock.advance(10);
    EXPECT_EQ(usb.readAll(), hex("03 06 01 F5 00 07 D8 24"));
}

struct ControllerLink : Rig
{
    SimTcpClient tcp{clock, controller.tcpStream()};

    ControllerLink()
    {
        tcp.setHost(QStringLiteral("192.168.1.111"));
        tcp.setPort(5050);
    }
};

TEST(SimTcpClient, blockRequest_isAnsweredWithinAFewMilliseconds)
{
    ControllerLink link;
    ASSERT_TRUE(connectNow(link.tcp, link.clock));
    EXPECT_LE(link.clock.elapsedMs(), 5);
    const std::int64_t sent = link.clock.elapsedMs();
    ASSERT_TRUE(link.tcp.write(hex("02 03 17 D4 00 1B 40 7E")));
    ASSERT_TRUE(dataWithin(link.tcp, link.clock, 100));
    EXPECT_LE(link.clock.elapsedMs() - sent, 10);
    const QByteArray reply = link.tcp.takeAll();
    // A 59-byte reply that passes the CRC check, and writes records the single request.
    EXPECT_EQ(reply.size(), 59);
    EXPECT_TRUE(modbus::checkCrc(reply));
    EXPECT_EQ(link.tcp.writes().size(), 1u);
}

TEST(SimTcpClient, silentController_waitForDataTakesTheWholeWait)
{
    ControllerLink link;
    ASSERT_TRUE(connectNow(link.tcp, link.clock));
    link.tcp.faults().noAnswer = 1;
    const std::int64_t sent = link.clock.elapsedMs();
    link.tcp.write(hex("03 03 18 9C 00 13 C3 6B"));
    // With no answer, dataWithin uses up the whole 1000 ms of virtual time.
    EXPECT_FALSE(dataWithin(link.tcp, link.clock, 1000));
    EXPECT_EQ(link.clock.elapsedMs() - sent, 1000);
}

TEST(SimTcpClient, refusedOrUnreachableHost_failsToConnect)
{
    ControllerLink link;
    link.tcp.setConnectOutcome(SimTcpClient::ConnectOutcome::Refuse);
    EXPECT_FALSE(connectNow(link.tcp, link.clock));
    EXPECT_FALSE(link.tcp.isConnected());
    EXPECT_FALSE(link.tcp.errorString().isEmpty());
    EXPECT_LE(link.clock.elapsedMs(), 5);

    link.tcp.setConnectOutcome(SimTcpClient::ConnectOutcome::TimeOut);
    const std::int64_t start = link.clock.elapsedMs();
    EXPECT_FALSE(connectNow(link.tcp, link.clock));
    // TimeOut costs exactly 1000 ms, against at most 5 for Refuse. Both attempts are recorded, and
    // a write on the unconnected client fails.
    EXPECT_EQ(link.clock.elapsedMs() - start, 1000);
    EXPECT_EQ(link.tcp.connectAttempts().size(), 2u);
    EXPECT_FALSE(link.tcp.write(hex("02 03 17 D4 00 1B 40 7E")));
}

TEST(SimTcpClient, droppedConnection_endsTheLinkInsteadOfAReply)
{
    ControllerLink link;
    ASSERT_TRUE(connectNow(link.tcp, link.clock));
    link.tcp.faults().dropConnection = 1;
    link.tcp.write(hex("02 03 17 D4 00 1B 40 7E"));
    // The dropped link ends the wait early, under 100 ms rather than 500.
    EXPECT_FALSE(dataWithin(link.tcp, link.clock, 500));
    EXPECT_FALSE(link.tcp.isConnected());
    EXPECT_LT(link.clock.elapsedMs(), 100);

    ASSERT_TRUE(connectNow(link.tcp, link.clock));
    link.tcp.write(hex("02 03 17 D4 00 1B 40 7E"));
    // Dropping by hand right after a write also discards the pending reply, so nothing is
    // available 100 ms later.
    link.tcp.dropConnection();
    link.clock.advance(100);
    EXPECT_FALSE(link.tcp.isConnected());
    EXPECT_EQ(link.tcp.bytesAvailable(), 0);
}

TEST(SimTcpClient, newConnection_forgetsAHalfSentRequest)
{
    ControllerLink link;
    ASSERT_TRUE(connectNow(link.tcp, link.clock));
    link.tcp.write(hex("02 03 17 D4"));
    link.tcp.disconnectFromHost();
    // Reconnecting discards the 4 bytes sent before, so the next full request is answered on its
    // own.
    ASSERT_TRUE(connectNow(link.tcp, link.clock));
    link.tcp.write(hex("03 03 18 9C 00 13 C3 6B"));
    ASSERT_TRUE(dataWithin(link.tcp, link.clock, 100));
    // dataWithin returns once some bytes arrive. 10 more ms lets the rest come, 43 bytes in all.
    link.clock.advance(10);
    EXPECT_EQ(link.tcp.take(3), hex("03 03 26"));
    EXPECT_EQ(link.tcp.bytesAvailable(), 40);
}

} // namespace
