#include "echoexchange.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

const modbus::Frame temperatureRequest = {0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26};
const modbus::Frame saltDensityRequest = {0x02, 0x03, 0x00, 0x67, 0x00, 0x02, 0x75, 0xE7};
const modbus::Frame blockRequest = {0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E};
const modbus::Frame meterOutput1Request = {0x02, 0x03, 0x00, 0xDE, 0x00, 0x08, 0x24, 0x05};
const modbus::Frame meterOutputStatesRequest = {0x02, 0x03, 0x00, 0xD0, 0x00, 0x06, 0xC4, 0x02};

QByteArray frameBytes(const ReceiveState &rx, qsizetype length)
{
    return QByteArray(reinterpret_cast<const char *>(rx.RxFrame.data()), length);
}

class SerialExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rig.link->ComPort1().open()); }

    SimRig rig;
    DeviceLink &link = *rig.link;
};

TEST_F(SerialExchangeTest, answeredRequest_isAcceptedOnTheFirstAttempt)
{
    const SerialOutcome outcome = link.serialRequest(saltDensityRequest);

    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.attempts, 1);
    EXPECT_EQ(rig.clock.elapsedMs(), 2000);
    EXPECT_EQ(frameBytes(link.rx, 3), QByteArray::fromHex("020304"));
    EXPECT_TRUE(modbus::checkCrc(frameBytes(link.rx, 9)));
    EXPECT_EQ(rig.meterPort->writes().size(), 1u);
}

TEST_F(SerialExchangeTest, silentMeter_givesUpAfterFiveAttemptsTwoSecondsApart)
{
    std::fill(link.rx.RxFrame.begin(), link.rx.RxFrame.end(), 0xAA);
    rig.meterPort->faults().noAnswer = SimFaults::Always;

    link.Read_vaComm_data(temperatureRequest);

    const auto &writes = rig.meterPort->writes();
    ASSERT_EQ(writes.size(), 5u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].timeMs, std::int64_t(2000 * i));
        EXPECT_EQ(writes[i].bytes, QByteArray::fromHex("0203006500019426"));
    }
    EXPECT_EQ(rig.clock.elapsedMs(), 10000);
    EXPECT_FALSE(link.rx.RxValid);
    EXPECT_EQ(frameBytes(link.rx, 10), QByteArray(10, '\0'));
    EXPECT_EQ(link.rx.RxFrame[10], 0xAA);
}

TEST_F(SerialExchangeTest, replyWithTheWrongByteCount_isRepeated)
{
    rig.meterPort->faults().wrongByteCount = 2;

    const SerialOutcome outcome = link.serialRequest(temperatureRequest);

    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.attempts, 3);
    EXPECT_EQ(link.rx.RxFrame[2], 2);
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
    const Case cases[] = {
        {"noise before the reply", [](SimFaults &f) { f.noise = 1; }, 1, true},
        {"reply in two pieces", [](SimFaults &f) { f.split = 1; }, 1, true},
        {"bad checksum once", [](SimFaults &f) { f.wrongCrc = 1; }, 2, true},
        {"reply after the wait", [](SimFaults &f) { f.late = 1; }, 2, true},
        {"always a bad checksum", [](SimFaults &f) { f.wrongCrc = SimFaults::Always; }, 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimRig fresh;
        ASSERT_TRUE(fresh.link->ComPort1().open());
        c.arm(fresh.meterPort->faults());

        const SerialOutcome outcome = fresh.link->serialRequest(temperatureRequest);

        EXPECT_EQ(outcome.attempts, c.attempts);
        EXPECT_EQ(outcome.accepted, c.accepted);
    }
}

TEST_F(SerialExchangeTest, closedPort_sendsNothingAndLeavesTheState)
{
    link.ComPort1().close();
    link.rx.RxValid = true;
    link.rx.RxFrame[0] = 0x42;

    const SerialOutcome outcome = link.serialRequest(temperatureRequest);

    EXPECT_EQ(outcome.attempts, 0);
    EXPECT_TRUE(link.rx.RxValid);
    EXPECT_EQ(link.rx.RxFrame[0], 0x42);
    EXPECT_TRUE(rig.meterPort->writes().empty());
    EXPECT_EQ(rig.clock.elapsedMs(), 0);
}

TEST_F(SerialExchangeTest, splitReply_isReassembledAcrossReads)
{
    rig.meterPort->faults().split = 1;
    rig.meterPort->faults().splitGapMs = 500;

    link.writeSerial(modbus::toByteArray(temperatureRequest));
    rig.clock.advance(100);
    link.vaComm1RxChar();
    EXPECT_FALSE(link.rx.RxValid);
    EXPECT_EQ(link.rx.FReadCount, 4);

    rig.clock.advance(500);
    link.vaComm1RxChar();
    EXPECT_TRUE(link.rx.RxValid);
    EXPECT_EQ(link.rx.FReadCount, 0);
    EXPECT_TRUE(modbus::checkCrc(frameBytes(link.rx, 7)));
}

TEST_F(SerialExchangeTest, unacceptedBytes_areDroppedOnceMoreThanThirtyGathered)
{
    std::vector<std::int32_t> counts;
    for (int read = 0; read < 5; ++read) {
        rig.meterPort->inject(QByteArray::fromHex("02030200fa7c5d")); // checksum spoilt
        link.vaComm1RxChar();
        EXPECT_FALSE(link.rx.RxValid);
        counts.push_back(link.rx.FReadCount);
    }
    EXPECT_EQ(counts, (std::vector<std::int32_t>{7, 14, 21, 28, 0}));
}

TEST_F(SerialExchangeTest, frameLongerThanItsByteCount_isNotTakenForTheReply)
{
    // While the meter misses the first request, a 21-byte frame comes whose checksum fits all
    // of it but whose byte count, 12, is the one the request asks for.
    rig.meterPort->faults().noAnswer = 1;
    rig.clock.schedule(100, [this] {
        rig.meterPort->inject(QByteArray::fromHex("02030c0102030405060708090a0b0c0d0e0f10fe10"));
    });

    const SerialOutcome outcome = link.serialRequest(meterOutputStatesRequest);

    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.attempts, 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(link.rx.RxData().data()), 12),
              *rig.meter.read(208, 6));
}

TEST_F(SerialExchangeTest, exchangesInsideAnotherExchangesWait_sendNothing)
{
    rig.lan->setHost(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(rig.lan->connectToHost());
    SerialOutcome nested{-1, true};
    std::int32_t cc = -1;
    // A click or a timer tick that runs while the exchange waits for its reply.
    rig.clock.schedule(1000, [&] {
        EXPECT_TRUE(link.busy());
        nested = link.serialRequest(temperatureRequest);
        link.writeSerial(modbus::toByteArray(temperatureRequest));
        link.Read_idTCPClient_data(59, blockRequest, cc);
        link.ClearReadModBusBuffer();
        EXPECT_EQ(sendUntilEcho(link, QByteArray::fromHex("030603e70099f831"), {0x06, 0x99},
                                {0, 500, 100, 5}),
                  EchoResult::Busy);
    });

    const SerialOutcome outcome = link.serialRequest(saltDensityRequest);

    EXPECT_EQ(nested.attempts, 0);
    EXPECT_FALSE(nested.accepted);
    EXPECT_EQ(cc, RetryCount);
    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.attempts, 1);
    EXPECT_EQ(rig.meterPort->writes().size(), 1u);
    EXPECT_TRUE(rig.lan->writes().empty());
    EXPECT_FALSE(link.busy());
}

TEST_F(SerialExchangeTest, fewerThanFourBytes_neverMakeAFrame)
{
    // 0xFFFF is the checksum of nothing, so two bytes FF FF would pass a bare checksum test.
    for (const QByteArray &bytes : {QByteArray(), QByteArray::fromHex("02"),
                                    QByteArray::fromHex("ffff"), QByteArray::fromHex("020340")}) {
        SimRig fresh;
        ASSERT_TRUE(fresh.link->ComPort1().open());
        fresh.meterPort->inject(bytes);
        fresh.link->vaComm1RxChar();
        EXPECT_FALSE(fresh.link->rx.RxValid) << bytes.toHex().constData();
        EXPECT_EQ(fresh.link->rx.FReadCount, bytes.size());
    }
}

TEST_F(SerialExchangeTest, staleReplyBeforeTheAnswer_theAnswerIsTaken)
{
    rig.meterPort->inject(QByteArray::fromHex("02030400000000c933"));
    const SerialOutcome outcome = link.serialRequest(temperatureRequest);
    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.attempts, 1);
    EXPECT_EQ(link.rx.RxFrame[2], 2);
}

TEST_F(SerialExchangeTest, firmwareMode_keepsTheReceiversAway)
{
    link.rx.FirmwareMode = true;
    rig.lan->setHost(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(rig.lan->connectToHost());

    link.Read_vaComm_data(temperatureRequest);
    std::int32_t cc = -1;
    link.Read_idTCPClient_data(59, blockRequest, cc);

    EXPECT_FALSE(link.rx.RxValid);
    EXPECT_EQ(cc, RetryCount);
}

class LanExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.lan->setHost(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(rig.lan->connectToHost());
    }

    std::int32_t exchange(std::uint8_t count, const modbus::Frame &request)
    {
        std::int32_t cc = -1;
        link.Read_idTCPClient_data(count, request, cc);
        return cc;
    }

    SimRig rig;
    DeviceLink &link = *rig.link;
};

TEST_F(LanExchangeTest, measurementBlock_isAcceptedInTheFirstPass)
{
    const std::int64_t start = rig.clock.elapsedMs();
    EXPECT_EQ(exchange(59, blockRequest), 0);
    EXPECT_TRUE(link.rx.RxValid);
    EXPECT_EQ(frameBytes(link.rx, 3), QByteArray::fromHex("020336"));
    // One pumped wait of 500 ms, then the receiver's first 100 ms pass.
    EXPECT_EQ(rig.clock.elapsedMs() - start, 600);
}

TEST_F(LanExchangeTest, staleReplyWaiting_theNewerOneIsTested)
{
    rig.lan->faults().wrongCrc = 1;
    rig.lan->write(modbus::toByteArray(blockRequest));
    rig.clock.advance(50);
    ASSERT_EQ(rig.lan->bytesAvailable(), 59);

    EXPECT_EQ(exchange(59, blockRequest), 0);
    EXPECT_EQ(rig.lan->bytesAvailable(), 0);
}

TEST_F(LanExchangeTest, shorterReplyThanExpected_isThrownAway)
{
    EXPECT_EQ(exchange(59, meterOutput1Request), RetryCount);
    EXPECT_FALSE(link.rx.RxValid);
    EXPECT_EQ(rig.lan->bytesAvailable(), 0);
}

TEST_F(LanExchangeTest, replyFirstSeenInTheFifthPass_isNotRead)
{
    rig.lan->faults().late = 1;
    rig.lan->faults().lateMs = 2600;
    const std::int64_t start = rig.clock.elapsedMs();

    EXPECT_EQ(exchange(59, blockRequest), RetryCount);
    EXPECT_EQ(rig.clock.elapsedMs() - start, 2900);
    EXPECT_EQ(rig.lan->bytesAvailable(), 59);
}

TEST_F(LanExchangeTest, silentController_waitsFivePassesAndFails)
{
    rig.lan->faults().noAnswer = SimFaults::Always;
    const std::int64_t start = rig.clock.elapsedMs();

    EXPECT_EQ(exchange(59, blockRequest), RetryCount);
    EXPECT_EQ(rig.clock.elapsedMs() - start, 5 * 600);
    EXPECT_EQ(rig.lan->writes().size(), 1u);
}

TEST_F(LanExchangeTest, linkDown_leavesTheResultAlone)
{
    rig.lan->disconnectFromHost();
    EXPECT_EQ(exchange(59, blockRequest), -1);
    std::uint8_t c = 77;
    link.Read_idTCPClient_data_outs(meterOutput1Request, c);
    EXPECT_EQ(c, 77);
}

TEST_F(LanExchangeTest, outputRecordRead_takesTwentyOneBytes)
{
    std::uint8_t c = 77;
    link.Read_idTCPClient_data_outs(meterOutput1Request, c);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(frameBytes(link.rx, 3), QByteArray::fromHex("020310"));
}

TEST_F(LanExchangeTest, brokenConnection_endsInRetryCount)
{
    rig.lan->faults().dropConnection = 1;
    EXPECT_EQ(exchange(59, blockRequest), RetryCount);
    EXPECT_FALSE(rig.lan->isConnected());
}

TEST_F(LanExchangeTest, clearAndReset_emptyAndDropTheLink)
{
    rig.lan->write(modbus::toByteArray(blockRequest));
    rig.clock.advance(50);
    link.ClearReadModBusBuffer();
    EXPECT_EQ(rig.lan->bytesAvailable(), 0);

    link.ResetLanConnection();
    EXPECT_FALSE(rig.lan->isConnected());
}

TEST(LanReceiver, checksumOfZero_isRejected)
{
    // Two data bytes chosen so that the frame's checksum is 0x0000.
    QByteArray frame = QByteArray::fromHex("02030400000000");
    frame.append(2, '\0');
    bool found = false;
    for (int value = 0; value < 0x10000 && !found; ++value) {
        frame[5] = char(value >> 8);
        frame[6] = char(value & 0xFF);
        found = modbus::ModbusCRC16(frame, std::size_t(frame.size())) == 0;
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(modbus::checkCrc(frame));

    SimRig rig;
    rig.lan->setHost(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(rig.lan->connectToHost());
    rig.lan->inject(frame);
    rig.link->LanRxChar(9);
    EXPECT_FALSE(rig.link->rx.RxValid);

    QByteArray good = QByteArray::fromHex("02030400fa0000");
    good.append(2, '\0');
    modbus::setCrc(good);
    rig.lan->inject(good);
    rig.link->LanRxChar(9);
    EXPECT_TRUE(rig.link->rx.RxValid);
}

TEST_F(LanExchangeTest, garbageFromTheController_isDroppedAndTheLinkRecovers)
{
    struct Case
    {
        const char *name;
        void (*arm)(SimRig &);
        std::vector<std::int32_t> results;
    };
    const Case cases[] = {
        {"1 MB waiting before the request",
         [](SimRig &r) { r.lan->inject(QByteArray(1 << 20, '\x5A')); },
         {0}},
        {"10 KB right before the reply",
         [](SimRig &r) {
             r.lan->faults().burst = 1;
             r.lan->faults().burstBytes = 10 << 10;
         },
         {0}},
        {"1 MB right before the reply",
         [](SimRig &r) {
             r.lan->faults().burst = 1;
             r.lan->faults().burstBytes = 1 << 20;
         },
         {RetryCount, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimRig fresh;
        fresh.lan->setHost(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(fresh.lan->connectToHost());
        c.arm(fresh);

        std::vector<std::int32_t> results;
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            std::int32_t cc = -1;
            fresh.link->Read_idTCPClient_data(59, blockRequest, cc);
            results.push_back(cc);
        }

        EXPECT_EQ(results, c.results);
        EXPECT_EQ(frameBytes(fresh.link->rx, 3), QByteArray::fromHex("020336"));
        EXPECT_TRUE(modbus::checkCrc(frameBytes(fresh.link->rx, 59)));
    }
}

TEST(LanReceiver, replyLongerThanTheReceiveBuffer_isRefusedWithoutTouchingTheState)
{
    struct Case
    {
        int length;
        bool accepted;
    };
    for (const Case c : {Case{200, true}, Case{208, false}}) {
        SCOPED_TRACE(c.length);
        SimRig rig;
        rig.lan->setHost(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(rig.lan->connectToHost());
        QByteArray frame(c.length, '\x11');
        frame[0] = 0x02;
        frame[1] = 0x03;
        frame[2] = char(c.length - 5);
        modbus::setCrc(frame);
        rig.link->rx.FReadCount = 1234;
        rig.lan->inject(frame);

        rig.link->LanRxChar(std::uint8_t(c.length));

        EXPECT_EQ(rig.link->rx.RxValid, c.accepted);
        EXPECT_FALSE(rig.link->rx.FirmwareMode);
        EXPECT_EQ(rig.link->rx.FReadCount, 1234);
        if (c.accepted) {
            EXPECT_EQ(frameBytes(rig.link->rx, 200), frame);
        }
    }
}

TEST(LinkSettings, controllerUsbSpeed_takesOnlyTheTwoKnownRates)
{
    SimRig rig;
    for (const auto &[asked, expected] : std::initializer_list<std::pair<int, int>>{
             {19200, 19200}, {9600, 19200}, {115200, 115200}}) {
        rig.link->Set_baud_2(asked);
        EXPECT_EQ(rig.link->ComPort2().baudRate(), expected) << asked;
    }
}

} // namespace
