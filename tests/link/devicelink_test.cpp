/*
 * Tests DeviceLink exchanges on a SimRig, which pairs a simulated clock with a meter on a serial
 * port and a controller over TCP, each able to inject faults. A LinkSession taken from the link
 * sends a request over one route and waits for the reply. runTask drives the coroutine against the
 * simulated clock, so elapsed times are exact. SerialReceiver and LanReplyScanner are also tested
 * on their own. The last tests check that a held session keeps others off the link and that
 * cancelling it ends its wait.
 */
#include "receivers.h"
#include "runtask.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

const modbus::Frame temperatureRequest = {0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26};
const modbus::Frame saltDensityRequest = {0x02, 0x03, 0x00, 0x67, 0x00, 0x02, 0x75, 0xE7};
const modbus::Frame blockRequest = {0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E};
const modbus::Frame meterOutput1Request = {0x02, 0x03, 0x00, 0xDE, 0x00, 0x08, 0x24, 0x05};
const modbus::Frame meterOutputStatesRequest = {0x02, 0x03, 0x00, 0xD0, 0x00, 0x06, 0xC4, 0x02};

// Copies the reply's data span into a QByteArray so it can be compared with what the simulated
// meter holds.
QByteArray dataBytes(const Reply &reply)
{
    return QByteArray(reinterpret_cast<const char *>(reply.data().data()),
                      qsizetype(reply.data().size()));
}

class SerialExchangeTest : public ::testing::Test
{
protected:
    // The meter port must be open first, or the exchange fails with LinkDown without writing, as
    // closedPort_sendsNothing shows.
    void SetUp() override { ASSERT_TRUE(rig.meterPort->open()); }

    SimRig rig;
    DeviceLink &link = *rig.link;
    // Members initialise in declaration order, so rig exists before link binds to it and before
    // take() is called; the optional it returns is dereferenced on the assumption that a new link
    // is free.
    LinkSession session = *link.take();
};

TEST_F(SerialExchangeTest, answeredRequest_isAcceptedOnTheFirstAttempt)
{
    const Reply reply = runTask(rig.clock, session.readMeterPort(saltDensityRequest));

    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.writes, 1);
    // Ends with the reply: both frames' time on the line and the meter's answering time.
    EXPECT_EQ(rig.clock.elapsedMs(), simwire::serialReplyMs(8, 9, SimMeter::Baud));
    EXPECT_EQ(reply.frame.first(3), QByteArray::fromHex("020304"));
    EXPECT_TRUE(modbus::checkCrc(reply.frame));
    EXPECT_EQ(rig.meterPort->writes().size(), 1u);
}

TEST_F(SerialExchangeTest, silentMeter_givesUpAfterFiveAttemptsTwoSecondsApart)
{
    rig.meterPort->faults().noAnswer = SimFaults::Always;

    const Reply reply = runTask(rig.clock, session.readMeterPort(temperatureRequest));

    const auto &writes = rig.meterPort->writes();
    ASSERT_EQ(writes.size(), 5u);
    // Attempts go out at 0, 2000, 4000, 6000 and 8000 ms, and the fifth still waits its full 2000
    // ms, giving 10000 ms in all.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].timeMs, std::int64_t(2000 * i));
        EXPECT_EQ(writes[i].bytes, QByteArray::fromHex("0203006500019426"));
    }
    EXPECT_EQ(rig.clock.elapsedMs(), 10000);
    EXPECT_EQ(reply.failure, ExchangeFailure::Unanswered);
    EXPECT_TRUE(reply.frame.isEmpty());
}

TEST_F(SerialExchangeTest, replyWithTheWrongByteCount_isRepeated)
{
    // The first two replies are spoilt, so the third write is accepted.
    rig.meterPort->faults().wrongByteCount = 2;

    const Reply reply = runTask(rig.clock, session.readMeterPort(temperatureRequest));

    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.writes, 3);
    EXPECT_EQ(reply.frame[2], 2);
}

TEST_F(SerialExchangeTest, faultyReplies_acceptedOrRejectedAsTheyShouldBe)
{
    struct Case
    {
        const char *name;
        void (*arm)(SimFaults &);
        int attempts;
        bool accepted;
    };
    // Noise and a split reply are handled without resending; one bad checksum or a late reply
    // costs one more write; a checksum that is always bad uses all five writes and fails.
    const Case cases[] = {
        {"noise before the reply", [](SimFaults &f) { f.noise = 1; }, 1, true},
        {"reply in two pieces", [](SimFaults &f) { f.split = 1; }, 1, true},
        {"bad checksum once", [](SimFaults &f) { f.wrongCrc = 1; }, 2, true},
        {"reply after the wait", [](SimFaults &f) { f.late = 1; }, 2, true},
        {"always a bad checksum", [](SimFaults &f) { f.wrongCrc = SimFaults::Always; }, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own rig so faults and clock time do not carry over; the fixture's rig
        // is not used here.
        SimRig fresh;
        ASSERT_TRUE(fresh.meterPort->open());
        c.arm(fresh.meterPort->faults());

        // The temporary session from take() lives until the end of this full expression, so it
        // outlasts the task.
        const Reply reply =
            runTask(fresh.clock, fresh.link->take()->readMeterPort(temperatureRequest));

        EXPECT_EQ(reply.writes, c.attempts);
        EXPECT_EQ(reply.ok(), c.accepted);
    }
}

TEST_F(SerialExchangeTest, closedPort_sendsNothing)
{
    rig.meterPort->close();

    const Reply reply = runTask(rig.clock, session.readMeterPort(temperatureRequest));

    EXPECT_EQ(reply.failure, ExchangeFailure::LinkDown);
    EXPECT_EQ(reply.writes, 0);
    EXPECT_TRUE(rig.meterPort->writes().empty());
    EXPECT_EQ(rig.clock.elapsedMs(), 0);
}

TEST_F(SerialExchangeTest, frameLongerThanItsByteCount_isNotTakenForTheReply)
{
    // While the meter misses the first request, a 21-byte frame comes whose checksum fits all
    // of it but whose byte count, 12, is the one the request asks for.
    rig.meterPort->faults().noAnswer = 1;
    // Injected at 100 ms, while the first attempt waits in vain; a reply with byte count 12 is 17
    // bytes, so the 21-byte frame must be refused and the second write's answer taken.
    rig.clock.schedule(100, [this] {
        rig.meterPort->inject(QByteArray::fromHex("02030c0102030405060708090a0b0c0d0e0f10fe10"));
    });

    const Reply reply = runTask(rig.clock, session.readMeterPort(meterOutputStatesRequest));

    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.writes, 2);
    // The accepted data must equal the meter's own register contents for this request.
    EXPECT_EQ(dataBytes(reply), *rig.meter.read(208, 6));
}

TEST_F(SerialExchangeTest, whileASessionWaits_nobodyElseGetsTheLink)
{
    ASSERT_TRUE(rig.connectLan());
    bool took = true;
    // A click or a timer tick that comes while the exchange waits for its reply.
    rig.clock.schedule(1, [&] {
        EXPECT_TRUE(link.busy());
        took = link.take().has_value();
    });

    const Reply reply = runTask(rig.clock, session.readMeterPort(saltDensityRequest));

    EXPECT_FALSE(took);
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.writes, 1);
    EXPECT_EQ(rig.meterPort->writes().size(), 1u);
    EXPECT_TRUE(rig.lan->writes().empty());
    // Still busy because the fixture's session is alive; the link is freed only when that session
    // ends.
    EXPECT_TRUE(link.busy());
}

TEST_F(SerialExchangeTest, staleReplyBeforeTheAnswer_theAnswerIsTaken)
{
    // A stale reply waits in the buffer before the write; its third byte is 04 while the real
    // answer's is 2, which tells them apart below.
    rig.meterPort->inject(QByteArray::fromHex("02030400000000c933"));
    const Reply reply = runTask(rig.clock, session.readMeterPort(temperatureRequest));
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.writes, 1);
    EXPECT_EQ(reply.frame[2], 2);
}

TEST_F(SerialExchangeTest, firmwareMode_keepsTheReceiversAway)
{
    // With firmware mode on, reads fail on both routes even though both are up.
    session.setFirmwareMode(true);
    ASSERT_TRUE(rig.connectLan());

    EXPECT_FALSE(runTask(rig.clock, session.readMeterPort(temperatureRequest)).ok());
    EXPECT_FALSE(runTask(rig.clock, session.readControllerLan(blockRequest)).ok());
}

TEST(SerialReceiver, splitReply_isReassembledAcrossReads)
{
    QByteArray reply = QByteArray::fromHex("02030200fa0000");
    // setCrc overwrites the two trailing zero bytes with the checksum.
    modbus::setCrc(reply);
    SerialReceiver receiver;

    // Four bytes make no frame, so they are kept; the rest completes the frame, which is returned
    // whole and clears the count.
    EXPECT_FALSE(receiver.take(reply.first(4)));
    EXPECT_EQ(receiver.FReadCount(), 4);
    EXPECT_EQ(receiver.take(reply.sliced(4)), reply);
    EXPECT_EQ(receiver.FReadCount(), 0);
}

TEST(SerialReceiver, unacceptedBytes_areDroppedOnceMoreThanThirtyGathered)
{
    SerialReceiver receiver;
    std::vector<std::int32_t> counts;
    for (int read = 0; read < 5; ++read) {
        EXPECT_FALSE(receiver.take(QByteArray::fromHex("02030200fa7c5d"))); // checksum spoilt
        counts.push_back(receiver.FReadCount());
    }
    // Each 7-byte read is kept while the total stays at 28 or less; the fifth brings it to 35,
    // over 30, so everything is dropped.
    EXPECT_EQ(counts, (std::vector<std::int32_t>{7, 14, 21, 28, 0}));
}

TEST(SerialReceiver, fewerThanFourBytes_neverMakeAFrame)
{
    // 0xFFFF is the checksum of nothing, so two bytes FF FF would pass a bare checksum test.
    for (const QByteArray &bytes : {QByteArray(), QByteArray::fromHex("02"),
                                    QByteArray::fromHex("ffff"), QByteArray::fromHex("020340")}) {
        SerialReceiver receiver;
        EXPECT_FALSE(receiver.take(bytes)) << bytes.toHex().constData();
        EXPECT_EQ(receiver.FReadCount(), bytes.size());
    }
}

class LanExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rig.connectLan()); }

    SimRig rig;
    DeviceLink &link = *rig.link;
    LinkSession session = *link.take();
};

TEST_F(LanExchangeTest, measurementBlock_isAcceptedInTheFirstPass)
{
    const std::int64_t start = rig.clock.elapsedMs();
    const Reply reply = runTask(rig.clock, session.readControllerLan(blockRequest));
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.frame.first(3), QByteArray::fromHex("020336"));
    // Ends as the reply arrives.
    EXPECT_EQ(rig.clock.elapsedMs() - start, simwire::TcpReplyMs);
}

TEST_F(LanExchangeTest, staleReplyWaiting_theNewerOneIsTested)
{
    // The reply to this manual write has a bad checksum and leaves 59 bytes waiting; the session
    // must drain them and test the fresh reply instead.
    rig.lan->faults().wrongCrc = 1;
    rig.lan->write(modbus::toByteArray(blockRequest));
    rig.clock.advance(50);
    ASSERT_EQ(rig.lan->bytesAvailable(), 59);

    EXPECT_TRUE(runTask(rig.clock, session.readControllerLan(blockRequest)).ok());
    EXPECT_EQ(rig.lan->bytesAvailable(), 0);
}

TEST_F(LanExchangeTest, shorterReplyThanExpected_isThrownAway)
{
    // This request's 21-byte answer, as outputRecordRead_takesTwentyOneBytes shows, is shorter
    // than this expectation asks, so it is discarded and the buffer left empty.
    const Reply reply = runTask(
        rig.clock, session.exchange(Route::ControllerLan, modbus::toByteArray(meterOutput1Request),
                                    Expect::readReply(2, 54), policy::LanRead));
    EXPECT_EQ(reply.failure, ExchangeFailure::Unanswered);
    EXPECT_EQ(rig.lan->bytesAvailable(), 0);
}

TEST_F(LanExchangeTest, replyFirstSeenInTheFifthPass_isNotRead)
{
    rig.lan->faults().late = 1;
    // Passes last 600 ms, so a reply arriving after 2600 ms falls in the fifth pass, from 2400 to
    // 3000 ms; the exchange ends when it arrives, reports Unanswered and leaves all 59 bytes
    // unread.
    rig.lan->faults().lateMs = 2600;
    const std::int64_t start = rig.clock.elapsedMs();

    EXPECT_EQ(runTask(rig.clock, session.readControllerLan(blockRequest)).failure,
              ExchangeFailure::Unanswered);
    EXPECT_EQ(rig.clock.elapsedMs() - start, 2600 + simwire::TcpReplyMs);
    EXPECT_EQ(rig.lan->bytesAvailable(), 59);
}

TEST_F(LanExchangeTest, silentController_waitsFivePassesAndFails)
{
    rig.lan->faults().noAnswer = SimFaults::Always;
    const std::int64_t start = rig.clock.elapsedMs();

    EXPECT_EQ(runTask(rig.clock, session.readControllerLan(blockRequest)).failure,
              ExchangeFailure::Unanswered);
    // Five passes of 600 ms with a single write: silence brings no resend here.
    EXPECT_EQ(rig.clock.elapsedMs() - start, 5 * 600);
    EXPECT_EQ(rig.lan->writes().size(), 1u);
}

TEST_F(LanExchangeTest, linkDown_sendsNothing)
{
    rig.lan->disconnectFromHost();
    EXPECT_EQ(runTask(rig.clock, session.readControllerLan(blockRequest)).failure,
              ExchangeFailure::LinkDown);
    EXPECT_EQ(runTask(rig.clock, session.readOutputRecordsOverLan(meterOutput1Request)).failure,
              ExchangeFailure::LinkDown);
    EXPECT_TRUE(rig.lan->writes().empty());
}

TEST_F(LanExchangeTest, outputRecordRead_takesTwentyOneBytes)
{
    const Reply reply = runTask(rig.clock, session.readOutputRecordsOverLan(meterOutput1Request));
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.frame.size(), 21);
    EXPECT_EQ(reply.frame.first(3), QByteArray::fromHex("020310"));
}

TEST_F(LanExchangeTest, brokenConnection_endsTheExchange)
{
    // The dropped connection ends the exchange with LinkDown, and the link stays disconnected.
    rig.lan->faults().dropConnection = 1;
    EXPECT_EQ(runTask(rig.clock, session.readControllerLan(blockRequest)).failure,
              ExchangeFailure::LinkDown);
    EXPECT_FALSE(rig.lan->isConnected());
}

TEST_F(LanExchangeTest, drainAndReset_emptyAndDropTheLink)
{
    rig.lan->write(modbus::toByteArray(blockRequest));
    rig.clock.advance(50);
    // drain empties the waiting reply without advancing the clock; ResetLanConnection then leaves
    // the link disconnected.
    session.drain();
    EXPECT_EQ(rig.lan->bytesAvailable(), 0);

    runTask(rig.clock, session.ResetLanConnection());
    EXPECT_FALSE(rig.lan->isConnected());
}

TEST(LanReplyScanner, checksumOfZero_isRejected)
{
    // Two data bytes chosen so that the frame's checksum is 0x0000.
    QByteArray frame = QByteArray::fromHex("02030400000000");
    frame.append(2, '\0');
    bool found = false;
    // Searches all 65536 values of the two data bytes for one that makes the checksum zero;
    // checkCrc accepts that frame, so its refusal below comes from the scanner itself.
    for (int value = 0; value < 0x10000 && !found; ++value) {
        frame[5] = char(value >> 8);
        frame[6] = char(value & 0xFF);
        found = modbus::ModbusCRC16(frame, std::size_t(frame.size())) == 0;
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(modbus::checkCrc(frame));

    LanReplyScanner zero(9);
    zero.add(frame);
    EXPECT_FALSE(zero.reply());

    QByteArray good = QByteArray::fromHex("02030400fa0000");
    good.append(2, '\0');
    modbus::setCrc(good);
    LanReplyScanner scanner(9);
    scanner.add(good);
    EXPECT_EQ(scanner.reply(), good);
}

TEST_F(LanExchangeTest, garbageFromTheController_isDroppedAndTheLinkRecovers)
{
    struct Case
    {
        const char *name;
        void (*arm)(SimRig &);
        std::vector<bool> results;
    };
    // Results hold one entry per read: a megabyte waiting before the request and 10 KB before the
    // reply still allow success, while a megabyte just before the reply fails the first read but
    // not the next.
    const Case cases[] = {
        {"1 MB waiting before the request",
         [](SimRig &r) { r.lan->inject(QByteArray(1 << 20, '\x5A')); },
         {true}},
        {"10 KB right before the reply",
         [](SimRig &r) {
             r.lan->faults().burst = 1;
             r.lan->faults().burstBytes = 10 << 10;
         },
         {true}},
        {"1 MB right before the reply",
         [](SimRig &r) {
             r.lan->faults().burst = 1;
             r.lan->faults().burstBytes = 1 << 20;
         },
         {false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimRig fresh;
        ASSERT_TRUE(fresh.connectLan());
        c.arm(fresh);
        LinkSession freshSession = *fresh.link->take();

        std::vector<bool> results;
        Reply reply;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            reply = runTask(fresh.clock, freshSession.readControllerLan(blockRequest));
            results.push_back(reply.ok());
        }

        EXPECT_EQ(results, c.results);
        // Only the last reply is checked, so the final read of each case must succeed.
        EXPECT_EQ(reply.frame.first(3), QByteArray::fromHex("020336"));
        EXPECT_TRUE(modbus::checkCrc(reply.frame));
    }
}

TEST(LanReplyScanner, replyLongerThanAnyReply_isRefused)
{
    struct Case
    {
        int length;
        bool accepted;
    };
    for (const Case c : {Case{200, true}, Case{208, false}}) {
        SCOPED_TRACE(c.length);
        QByteArray frame(c.length, '\x11');
        frame[0] = 0x02;
        frame[1] = 0x03;
        // The byte count is the length less five (address, function, count and two checksum
        // bytes), so only the length differs; the scanner's upper bound lies between 200 and 208.
        frame[2] = char(c.length - 5);
        modbus::setCrc(frame);

        LanReplyScanner scanner(c.length);
        scanner.add(frame);

        EXPECT_EQ(scanner.reply().has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(*scanner.reply(), frame);
        }
    }
}

TEST(LinkSettings, controllerUsbSpeed_takesOnlyTheTwoKnownRates)
{
    SimRig rig;
    // 9600 is stored as 19200, while 19200 and 115200 are kept.
    for (const auto &[asked, expected] : std::initializer_list<std::pair<int, int>>{
             {19200, 19200}, {9600, 19200}, {115200, 115200}}) {
        rig.link->setControllerUsbBaud(asked);
        EXPECT_EQ(rig.link->controllerUsbBaud(), expected) << asked;
    }
}

TEST(LinkSessions, theLinkIsHeldUntilTheSessionEnds_thenFreed)
{
    SimRig rig;
    int freed = 0;
    QObject::connect(rig.link.get(), &DeviceLink::freed, [&freed] { ++freed; });
    {
        std::optional<LinkSession> session = rig.link->take();
        ASSERT_TRUE(session);
        // At 10 ms the session is still held, so a second take must fail.
        rig.clock.schedule(10, [&] { EXPECT_FALSE(rig.link->take()); });
        runTask(rig.clock, [](LinkSession &held) -> QCoro::Task<> {
            co_await held.pause(20);
        }(*session));
        EXPECT_EQ(rig.clock.elapsedMs(), 20);
        EXPECT_EQ(freed, 0);
    }
    EXPECT_EQ(freed, 1);
    EXPECT_TRUE(rig.link->take().has_value());
}

TEST(LinkSessions, cancelledHolder_stopsAtItsNextWait)
{
    SimRig rig;
    ASSERT_TRUE(rig.connectLan());
    rig.lan->faults().noAnswer = SimFaults::Always;
    bool closed = false;
    // The predicate passed to take is how the session learns it is cancelled.
    LinkSession session = *rig.link->take([&closed] { return closed; });
    // Whoever cancels wakes the clock, as the command runner does.
    rig.clock.schedule(200, [&] {
        closed = true;
        rig.clock.wake();
    });

    const Reply reply = runTask(rig.clock, session.readControllerLan(blockRequest));

    EXPECT_EQ(reply.failure, ExchangeFailure::Abandoned);
    // Ends at the wake, 200 ms after the connect time spent by connectLan, not at the end of a
    // pass.
    EXPECT_EQ(rig.clock.elapsedMs(), SimTcpClient::ConnectMs + 200);
}

} // namespace
