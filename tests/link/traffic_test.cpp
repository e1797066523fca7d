/*
 * Tests the traffic log. It decodes frame shapes into text with a checksum verdict, and masks the
 * WiFi key and telephone numbers, including in read replies matched to their request. It also
 * keeps a ring of the newest 10000 frames and splits replies that arrive together. The
 * TrafficTapTest fixture attaches a TrafficLog to the SimRig link in SetUp and detaches it in
 * TearDown, so the tests see what the link sends and receives. It also checks how requests are
 * marked unanswered or timed out. Each frame's time is the log's start time plus the milliseconds
 * given with the bytes.
 */
#include "simrig.h"
#include "trafficlog.h"

#include "runtask.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The frame with its checksum appended.
QByteArray withCrc(const QByteArray &bytes)
{
    // The two zero bytes reserve the CRC slots that setCrc fills.
    QByteArray frame = bytes + QByteArray(2, '\0');
    modbus::setCrc(frame);
    return frame;
}

TrafficFrame frameOf(TrafficDirection direction, const QByteArray &bytes)
{
    return TrafficFrame::make(TrafficLink::ControllerTcp, direction, bytes, std::nullopt);
}

TEST(TrafficDecoding, eachFrameShape_isDecodedWithItsChecksum)
{
    constexpr auto Sent = TrafficDirection::Sent;
    constexpr auto Received = TrafficDirection::Received;
    // Function 131 is 0x83, the read function 3 with the exception bit set. In "reply cut short"
    // the byte count is 4 but only 2 data bytes follow, so the last two bytes are judged as a bad
    // CRC. Bytes with no known frame shape give empty decoded and checksum texts.
    struct Case
    {
        const char *what;
        TrafficDirection direction;
        const char *bytes;
        const char *decoded;
        const char *checksum;
    } cases[] = {
        {"read holding registers", Sent, "0203006500019426",
         "slave 2, function 3, register 101, count 1", "good"},
        {"read input registers", Sent, "0304000A0002502B",
         "slave 3, function 4, register 10, count 2", "good"},
        {"read reply", Received, "02030200FA7C07", "slave 2, function 3, count 1, byte count 2",
         "good"},
        {"write single", Sent, "030603E70099F831", "slave 3, function 6, register 999, value 153",
         "good"},
        {"write single echo", Received, "030603E70099F831",
         "slave 3, function 6, register 999, value 153", "good"},
        {"write multiple with byte count", Sent, "021001900002040D0C180370B9",
         "slave 2, function 16, register 400, count 2, byte count 4", "good"},
        {"write multiple without byte count", Sent, "0210019000020D0C1803BCA6",
         "slave 2, function 16, register 400, count 2, no byte count", "good"},
        {"write multiple echo", Received, "03100CE40008834A",
         "slave 3, function 16, register 3300, count 8", "good"},
        {"exception reply", Received, "0383026131", "slave 3, function 131, exception 2", "good"},
        {"bad checksum", Sent, "0203006500019427", "slave 2, function 3, register 101, count 1",
         "bad"},
        {"reply cut short", Received, "02030400FA9C06",
         "slave 2, function 3, count 2, byte count 4", "bad"},
        {"loader bytes", Sent, "55AA01", "", ""},
        {"unknown function", Received, "02414243444546", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TrafficFrame frame = frameOf(c.direction, hex(c.bytes));
        EXPECT_EQ(decodedText(frame), QLatin1StringView(c.decoded));
        EXPECT_EQ(checksumText(frame), QLatin1StringView(c.checksum));
        // hexText gives uppercase byte pairs separated by spaces.
        EXPECT_EQ(hexText(frame).remove(u' '), QString::fromLatin1(c.bytes).toUpper());
    }
}

TEST(TrafficMasking, wifiKeyAndPhoneNumber_neverShowButTheirChecksumIsJudged)
{
    // WiFi key "secret12": length byte, the text, 0xFF padding to 30 bytes.
    const QByteArray keyFrame =
        withCrc(hex("03100776000F08") + "secret12" + QByteArray(21, '\xFF'));
    // The header is 03 10 07 76 00 0F, for 15 registers = 30 bytes. Then come the length byte, 8
    // key bytes and 21 padding bytes, then 2 CRC bytes: 6 + 30 + 2 = 38.
    ASSERT_EQ(keyFrame.size(), 38);
    const TrafficFrame key = frameOf(TrafficDirection::Sent, keyFrame);
    // All 30 data bytes, the length byte included, show as "**". The header and the CRC stay
    // visible.
    EXPECT_EQ(hexText(key), QStringLiteral("03 10 07 76 00 0F ") +
                                QStringList(30, QStringLiteral("**")).join(u' ') + u' ' +
                                QString::fromLatin1(keyFrame.right(2).toHex(' ').toUpper()));
    EXPECT_EQ(checksumText(key), QStringLiteral("good"));
    // The stored bytes lose the key too, yet the checksum is still reported good.
    EXPECT_FALSE(key.bytes.contains("secret12"));

    // Recipient record: 01, active flag, 12 telephone bytes, FF FF. Only the number is hidden.
    const QByteArray phoneFrame = withCrc(hex("03100CE400080101303631323334353637380000FFFF"));
    const TrafficFrame phone = frameOf(TrafficDirection::Sent, phoneFrame);
    EXPECT_TRUE(hexText(phone).startsWith(
        QStringLiteral("03 10 0C E4 00 08 01 01 ** ** ** ** ** ** ** ** ** ** ** ** FF FF")));
    EXPECT_FALSE(frameLine(phone).contains(QStringLiteral("30 36 31 32")));

    // The WiFi name and the addresses are no secret.
    const TrafficFrame name = frameOf(
        TrafficDirection::Sent, withCrc(hex("03100766000F03") + "Abq" + QByteArray(26, '\xFF')));
    // The frame at 0x0766 masks nothing.
    EXPECT_TRUE(name.masked.empty());
    EXPECT_TRUE(hexText(name).startsWith(QStringLiteral("03 10 07 66 00 0F 03 41 62 71")));
}

TEST(TrafficMasking, readReplyOfTheKeyRegisters_isMaskedByItsRequest)
{
    TrafficLog log(QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    // The log matches the next reply to this read of register 0x0776, so it knows the reply holds
    // the key. Its byte count 0x1E = 30 matches the 15 registers asked for.
    log.bytesSent(TrafficLink::ControllerTcp, withCrc(hex("03030776000F")), 0);
    log.bytesReceived(TrafficLink::ControllerTcp,
                      withCrc(hex("03031E08") + "secret12" + QByteArray(21, '\xFF')), 40);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(hexText(log.at(1)).startsWith(QStringLiteral("03 03 1E ** **")));
    EXPECT_FALSE(log.at(1).bytes.contains("secret"));
    // The 40 passed with the reply becomes 40 ms after the log's start time.
    EXPECT_EQ(log.at(1).time, QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0, 40)));
}

TEST(TrafficLogRing, keepsTheNewestTenThousandFrames)
{
    TrafficLog log(QDateTime::currentDateTime());
    for (int i = 0; i < 10005; ++i)
        log.bytesSent(TrafficLink::MeterPort, QByteArray::number(i), i);
    // 10005 frames leave the newest 10000, so the first 5 are dropped and the oldest kept frame is
    // "5".
    ASSERT_EQ(log.size(), 10000);
    EXPECT_EQ(log.at(0).bytes, "5");
    EXPECT_EQ(log.at(9999).bytes, "10004");
    // firstSequence counts the frames dropped before the oldest one kept.
    EXPECT_EQ(log.firstSequence(), 5u);
}

TEST(TrafficLogRing, repliesReadTogether_areShownOneByOne)
{
    TrafficLog log(QDateTime::currentDateTime());
    log.bytesReceived(TrafficLink::ControllerTcp,
                      hex("02030200FA7C07"
                          "030603E70099F831"
                          "0383026131"
                          "A5A5"),
                      0);
    // One receive holding three whole replies and two stray bytes gives four entries, with the
    // stray bytes as their own entry.
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log.at(0).bytes, hex("02030200FA7C07"));
    EXPECT_EQ(log.at(1).bytes, hex("030603E70099F831"));
    EXPECT_EQ(log.at(2).bytes, hex("0383026131"));
    EXPECT_EQ(log.at(3).bytes, hex("A5A5"));
}

class TrafficTapTest : public ::testing::Test
{
protected:
    // The observer is set before any test body runs, so every exchange in the fixture is logged.
    void SetUp() override { link.setTrafficObserver(&log); }
    void TearDown() override { link.setTrafficObserver(nullptr); }

    SimRig rig;
    DeviceLink &link = *rig.link;
    // The session is taken once and held for the fixture's lifetime.
    LinkSession session = *link.take();
    TrafficLog log{QDateTime(QDate(2026, 5, 1), QTime(12, 0))};
};

TEST_F(TrafficTapTest, answeredSerialRequest_showsRequestAndReplyUnmarked)
{
    ASSERT_TRUE(rig.meterPort->open());
    ASSERT_TRUE(
        runTask(rig.clock, session.readMeterPort({0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26}))
            .ok());

    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(0).bytes, hex("0203006500019426"));
    EXPECT_EQ(log.at(0).direction, TrafficDirection::Sent);
    EXPECT_EQ(log.at(0).link, TrafficLink::MeterPort);
    EXPECT_EQ(marksText(log.at(0)), QString());
    EXPECT_EQ(log.at(1).direction, TrafficDirection::Received);
    EXPECT_EQ(decodedText(log.at(1)), QStringLiteral("slave 2, function 3, count 1, byte count 2"));
    EXPECT_EQ(checksumText(log.at(1)), QStringLiteral("good"));
    // Stamped when it arrived: the request's and the reply's time on the line, and the meter's
    // answering time.
    EXPECT_EQ(log.at(1).time, QDateTime(QDate(2026, 5, 1), QTime(12, 0))
                                  .addMSecs(simwire::serialReplyMs(8, 7, SimMeter::Baud)));
}

TEST_F(TrafficTapTest, silentMeter_everyAttemptIsUnansweredAndTimedOut)
{
    ASSERT_TRUE(rig.meterPort->open());
    rig.meterPort->faults().noAnswer = SimFaults::Always;

    runTask(rig.clock, session.readMeterPort({0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26}));

    // Five sent entries mean five attempts, and each attempt is sent when the one before times out
    // after 2 s. That puts them at 0, 2, 4, 6 and 8 s.
    ASSERT_EQ(log.size(), 5);
    for (qsizetype i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log.at(i).direction, TrafficDirection::Sent);
        EXPECT_EQ(marksText(log.at(i)), QStringLiteral("unanswered, timed out"));
        EXPECT_EQ(log.at(i).time, QDateTime(QDate(2026, 5, 1), QTime(12, 0, 2 * int(i))));
    }
}

TEST_F(TrafficTapTest, badChecksumReply_timesOutButIsNotUnanswered)
{
    ASSERT_TRUE(rig.meterPort->open());
    rig.meterPort->faults().wrongCrc = 1;

    ASSERT_TRUE(
        runTask(rig.clock, session.readMeterPort({0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26}))
            .ok());

    // The first attempt got a reply with a bad CRC, so it is marked timed out but not unanswered.
    // The retry (entries 2 and 3) succeeds.
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(marksText(log.at(0)), QStringLiteral("timed out"));
    EXPECT_EQ(checksumText(log.at(1)), QStringLiteral("bad"));
    EXPECT_EQ(marksText(log.at(2)), QString());
    EXPECT_EQ(checksumText(log.at(3)), QStringLiteral("good"));
}

TEST_F(TrafficTapTest, silentController_theLanRequestIsUnansweredAndTimedOut)
{
    ASSERT_TRUE(rig.connectLan());
    rig.lan->faults().noAnswer = SimFaults::Always;

    runTask(rig.clock, session.readControllerLan({0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E}));

    // Only one entry: the LAN read is not retried here after the timeout.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.at(0).link, TrafficLink::ControllerTcp);
    EXPECT_EQ(decodedText(log.at(0)),
              QStringLiteral("slave 2, function 3, register 6100, count 27"));
    EXPECT_EQ(marksText(log.at(0)), QStringLiteral("unanswered, timed out"));
}

TEST_F(TrafficTapTest, bytesWrittenOneByOne_makeOneFramePerWait)
{
    ASSERT_TRUE(session.open(Route::ControllerUsb));
    // Each request is written with no reply expected, followed by a 100 ms pause. The pause closes
    // the frame, so two writes give two entries.
    for (const char *frame : {"0306079E00012972", "0306079E00026973"}) {
        runTask(rig.clock, session.exchange(Route::ControllerUsb, hex(frame), Expect::nothing(),
                                            policy::WriteOnly));
        runTask(rig.clock, [](LinkSession &held) -> QCoro::Task<> {
            co_await held.pause(100);
        }(session));
    }

    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(0).bytes, hex("0306079E00012972"));
    EXPECT_EQ(log.at(0).link, TrafficLink::ControllerUsb);
    EXPECT_EQ(log.at(1).bytes, hex("0306079E00026973"));
    // Nothing is read back on the USB port: the first request counts as unanswered.
    EXPECT_TRUE(log.at(0).unanswered);
}

TEST_F(TrafficTapTest, noObserver_nothingIsRecorded)
{
    // Removing the observer before the exchange leaves the log empty, and TearDown then sets
    // nullptr again.
    link.setTrafficObserver(nullptr);
    ASSERT_TRUE(rig.meterPort->open());
    ASSERT_TRUE(
        runTask(rig.clock, session.readMeterPort({0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26}))
            .ok());
    EXPECT_EQ(log.size(), 0);
}

} // namespace
