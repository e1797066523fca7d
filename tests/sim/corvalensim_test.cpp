/*
 * Starts the simulator through SimProcess and checks it from outside. The meter link must point at
 * the pty the simulator announced, and a TCP request must get a full reply block with a valid
 * checksum. The meter pty must answer on two openings in a row, and stopping the process must
 * remove the link and its folder.
 */
#include "bytes.h"
#include "simprocess.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QTcpSocket>

namespace {

constexpr int WaitMs = SimProcess::WaitMs;

// Reads until `length` bytes have come or one wait of WaitMs passes with no data, so a reply may
// arrive in pieces; the result can be short, which is why callers check its size.
template<typename Device> QByteArray readReply(Device &device, qsizetype length)
{
    QByteArray reply;
    while (reply.size() < length && device.waitForReadyRead(WaitMs))
        reply += device.readAll();
    return reply;
}

TEST(CorvalenSim, answersOnTcpAndOnTheMeterPty_andCleansUpOnSigterm)
{
    SimProcess sim;
    ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();
    const QString linkDir = sim.linkDir();

    const QString meterLink = linkDir + QStringLiteral("/meter");
    EXPECT_EQ(QFileInfo(meterLink).symLinkTarget(), sim.announced(QStringLiteral("meter-pty")));
    EXPECT_EQ(sim.announced(QStringLiteral("meter-link")), meterLink);
    EXPECT_TRUE(QFileInfo(linkDir + QStringLiteral("/controller-usb")).isSymLink());

    QTcpSocket tcp;
    tcp.connectToHost(sim.tcpHost(), sim.tcpPort());
    ASSERT_TRUE(tcp.waitForConnected(WaitMs));
    // The request already carries its checksum, so hex() is enough here; the 59-byte reply must
    // start with the same first two bytes.
    tcp.write(hex("02 03 17 D4 00 1B 40 7E"));
    const QByteArray block = readReply(tcp, 59);
    EXPECT_EQ(block.size(), 59);
    EXPECT_EQ(block.first(3), hex("02 03 36"));
    EXPECT_TRUE(modbus::checkCrc(block));

    // Each pass opens the pty anew and closes it when `meter` goes out of scope, so the second
    // pass shows the link still answers after a client has closed it.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        QSerialPort meter;
        meter.setPortName(meterLink);
        ASSERT_TRUE(meter.open(QIODevice::ReadWrite)) << meter.errorString().toStdString();
        meter.setBaudRate(19200);
        meter.write(hex("02 03 00 65 00 01 94 26"));
        const QByteArray reply = readReply(meter, 7);
        EXPECT_EQ(reply.size(), 7);
        EXPECT_EQ(reply.first(3), hex("02 03 02"));
        EXPECT_TRUE(modbus::checkCrc(reply));
    }

    EXPECT_TRUE(sim.stop());
    EXPECT_FALSE(QFileInfo(meterLink).isSymLink());
    EXPECT_FALSE(QDir(linkDir).exists());
}

} // namespace
