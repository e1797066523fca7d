#include "bytes.h"

#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

constexpr int WaitMs = 10'000;

// Reads "key value" lines from the simulator's output up to "ready".
QHash<QString, QString> readAnnouncement(QProcess &sim)
{
    QHash<QString, QString> announced;
    const QDeadlineTimer deadline(WaitMs);
    while (!announced.contains(QStringLiteral("ready")) && !deadline.hasExpired()) {
        if (!sim.canReadLine() && !sim.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (sim.canReadLine()) {
            const QString line = QString::fromLocal8Bit(sim.readLine()).trimmed();
            announced.insert(line.section(' ', 0, 0), line.section(' ', 1));
        }
    }
    return announced;
}

template<typename Device> QByteArray readReply(Device &device, qsizetype length)
{
    QByteArray reply;
    while (reply.size() < length && device.waitForReadyRead(WaitMs))
        reply += device.readAll();
    return reply;
}

TEST(CorvalenSim, answersOnTcpAndOnTheMeterPty_andCleansUpOnSigterm)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString linkDir = parent.filePath(QStringLiteral("links"));

    QProcess sim;
    sim.start(
        QStringLiteral(CORVALEN_SIM_EXECUTABLE),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--link-dir"), linkDir});
    ASSERT_TRUE(sim.waitForStarted(WaitMs));
    const QHash<QString, QString> announced = readAnnouncement(sim);
    ASSERT_TRUE(announced.contains(QStringLiteral("ready"))) << sim.readAllStandardError().data();

    const QString meterLink = linkDir + QStringLiteral("/meter");
    EXPECT_EQ(QFileInfo(meterLink).symLinkTarget(), announced.value(QStringLiteral("meter-pty")));
    EXPECT_EQ(announced.value(QStringLiteral("meter-link")), meterLink);
    EXPECT_TRUE(QFileInfo(linkDir + QStringLiteral("/controller-usb")).isSymLink());

    const QString tcpAddress = announced.value(QStringLiteral("controller-tcp"));
    QTcpSocket tcp;
    tcp.connectToHost(tcpAddress.section(':', 0, -2), tcpAddress.section(':', -1).toUShort());
    ASSERT_TRUE(tcp.waitForConnected(WaitMs)) << tcpAddress.toStdString();
    tcp.write(hex("02 03 17 D4 00 1B 40 7E"));
    const QByteArray block = readReply(tcp, 59);
    EXPECT_EQ(block.size(), 59);
    EXPECT_EQ(block.first(3), hex("02 03 36"));
    EXPECT_TRUE(modbus::checkCrc(block));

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

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(WaitMs));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(meterLink).isSymLink());
    EXPECT_FALSE(QDir(linkDir).exists());
}

} // namespace
