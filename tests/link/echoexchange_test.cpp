/*
 * Tests sendUntilEcho, which writes a frame over the link's TCP route and returns an EchoResult
 * once the controller's echo matches an EchoRule. It resends after wrong answers up to a write
 * bound and times its waits from EchoWaits. ConnectedRig resets the write log and start time after
 * connecting, so writes() and elapsed() cover only the call under test. A confirmed echo is left
 * in the link's rx fields.
 */
#include "echoexchange.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The write of output 7's programme and its echo, as the controller's outputs window sends it.
const QByteArray output7Write = QByteArray::fromHex("03 10 0D AC 00 0A 07 00 00 00 3B 17 05 02 "
                                                    "00 00 00 00 00 00 00 00 00 00 19 CF");
const QByteArray output7Echo = QByteArray::fromHex("03 10 0D AC 00 0A 83 61");
constexpr EchoRule writeEcho{0x10, 0x0A};
// The first value is spent once after the write, then the last value's number of passes of the
// second plus the third; {2000, 300, 700, 4} costs 2000 + 4 × 1000 = 6000 ms.
constexpr EchoWaits outputWaits{0, 500, 1000, 5};

// A rig whose TCP link is connected, with the clock and the write log starting afresh.
struct ConnectedRig : SimRig
{
    ConnectedRig()
    {
        lan->setHost(QStringLiteral("192.168.1.111"));
        lan->connectToHost();
        // Clearing here makes writes() count only what is written after construction.
        lan->clearWrites();
        start = clock.elapsedMs();
    }

    std::size_t writes() const { return lan->writes().size(); }
    std::int64_t elapsed() const { return clock.elapsedMs() - start; }

    std::int64_t start = 0;
};

class EchoExchangeTest : public ::testing::Test
{
protected:
    ConnectedRig rig;
};

TEST(EchoExchange, repliesFromTheController_confirmOrResendAsTheyShould)
{
    struct Case
    {
        const char *name;
        std::function<void(SimFaults &)> arm;
        EchoResult result;
        std::size_t writes;
    };
    // A wrong function, register count, exception or checksum each costs one more write;
    // persistent wrong answers stop at five writes, silence gets no resend, and a dropped
    // connection reports LinkDown after one write.
    const Case cases[] = {
        {"echo the first time", [](SimFaults &) {}, EchoResult::Confirmed, 1},
        {"wrong function, then the echo", [](SimFaults &f) { f.wrongFunction = 1; },
         EchoResult::Confirmed, 2},
        {"wrong register count twice, then the echo", [](SimFaults &f) { f.wrongByteCount = 2; },
         EchoResult::Confirmed, 3},
        {"exception reply, then the echo", [](SimFaults &f) { f.exception = 1; },
         EchoResult::Confirmed, 2},
        {"bad checksum, then the echo", [](SimFaults &f) { f.wrongCrc = 1; }, EchoResult::Confirmed,
         2},
        // The receiver skips what cannot begin the echo.
        {"garbage before the echo", [](SimFaults &f) { f.noise = 1; }, EchoResult::Confirmed, 1},
        {"always the wrong function: bounded",
         [](SimFaults &f) { f.wrongFunction = SimFaults::Always; }, EchoResult::Unconfirmed, 5},
        {"always an exception: bounded", [](SimFaults &f) { f.exception = SimFaults::Always; },
         EchoResult::Unconfirmed, 5},
        {"silent: given up without resending", [](SimFaults &f) { f.noAnswer = SimFaults::Always; },
         EchoResult::Unconfirmed, 1},
        {"connection dropped instead of a reply", [](SimFaults &f) { f.dropConnection = 1; },
         EchoResult::LinkDown, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedRig rig;
        c.arm(rig.lan->faults());

        EXPECT_EQ(sendUntilEcho(*rig.link, output7Write, writeEcho, outputWaits), c.result);

        ASSERT_EQ(rig.writes(), c.writes);
        for (const SimWrite &write : rig.lan->writes())
            EXPECT_EQ(write.bytes, output7Write);
        if (c.result == EchoResult::Confirmed) {
            EXPECT_TRUE(rig.link->rx.RxValid);
            // The rx buffer holds the eight-byte echo at its start.
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(rig.link->rx.RxFrame.data()), 8),
                      output7Echo);
        }
    }
}

TEST_F(EchoExchangeTest, silentController_costsFivePassesOfTheGivenWaits)
{
    rig.lan->faults().noAnswer = SimFaults::Always;

    EXPECT_EQ(sendUntilEcho(*rig.link, output7Write, writeEcho, {2000, 300, 700, 4}),
              EchoResult::Unconfirmed);

    EXPECT_EQ(rig.writes(), 1u);
    EXPECT_EQ(rig.elapsed(), 2000 + 4 * (300 + 700));
}

TEST_F(EchoExchangeTest, echoWithAnotherRegisterCount_isNotAcceptedForThisRule)
{
    QByteArray nameFrame = QByteArray::fromHex("03 10 07 66 00 0F 00") + QByteArray(29, '\xFF');
    nameFrame.append(2, '\0');
    modbus::setCrc(nameFrame);

    // The same frame is confirmed under a rule with its register count and refused under another,
    // which spends all three allowed writes, giving four in all.
    EXPECT_EQ(sendUntilEcho(*rig.link, nameFrame, {0x10, 0x0F}, outputWaits, 3),
              EchoResult::Confirmed);
    EXPECT_EQ(sendUntilEcho(*rig.link, nameFrame, {0x10, 0x0A}, outputWaits, 3),
              EchoResult::Unconfirmed);
    EXPECT_EQ(rig.writes(), 1u + 3u);
}

TEST_F(EchoExchangeTest, staleRepliesWaitingBeforeTheWrite_doNotHideTheEcho)
{
    // Bytes waiting before the write must not stop the echo being found, and no resend is needed.
    rig.lan->inject(QByteArray::fromHex("00 FF 3C 03 10 07 9E 00 08 A1 F3"));

    EXPECT_EQ(sendUntilEcho(*rig.link, output7Write, writeEcho, outputWaits),
              EchoResult::Confirmed);
    EXPECT_EQ(rig.writes(), 1u);
}

TEST_F(EchoExchangeTest, linkDown_sendsNothing)
{
    rig.lan->disconnectFromHost();

    EXPECT_EQ(sendUntilEcho(*rig.link, output7Write, writeEcho, outputWaits), EchoResult::LinkDown);
    EXPECT_EQ(rig.writes(), 0u);
    // A down link fails at once, with nothing written and no time spent.
    EXPECT_EQ(rig.elapsed(), 0);
}

TEST_F(EchoExchangeTest, callerGoneDuringTheWait_stopsWithoutWritingAgain)
{
    rig.lan->faults().wrongFunction = SimFaults::Always;
    bool windowClosed = false;
    rig.clock.schedule(200, [&] { windowClosed = true; });

    const EchoResult result = sendUntilEcho(*rig.link, output7Write, writeEcho, outputWaits,
                                            RetryCount, [&] { return windowClosed; });

    EXPECT_EQ(result, EchoResult::Abandoned);
    EXPECT_EQ(rig.writes(), 1u);
    // The flag is set at 200 ms without a wake, so the call only notices it when the 500 ms wait
    // ends, and returns Abandoned before writing again.
    EXPECT_EQ(rig.elapsed(), 500);
}

} // namespace
