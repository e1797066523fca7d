/*
 * Tests LinkSession::exchange on the TCP route with Expect::echo and an ExchangePolicy. The write
 * is confirmed by a matching echo or resent after wrong answers, up to the policy's write bound.
 * The outcome is reported through the returned Reply's failure and writes. ConnectedRig connects,
 * resets the write log and start time, and holds one session whose cancel predicate reads the
 * rig's own flag, so tests can abandon it.
 */
#include "runtask.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The write of output 7's programme and its echo, as the controller's outputs window sends it.
const QByteArray output7Write = QByteArray::fromHex("03 10 0D AC 00 0A 07 00 00 00 3B 17 05 02 "
                                                    "00 00 00 00 00 00 00 00 00 00 19 CF");
const QByteArray output7Echo = QByteArray::fromHex("03 10 0D AC 00 0A 83 61");
constexpr Expect writeEcho = Expect::echo(0x10, 0x0A);
// Unset fields keep their defaults; the always-wrong cases below show the default bound allows
// five writes.
constexpr ExchangePolicy outputWaits{
    .passWait = 500, .dataWait = 1000, .resend = Resend::AfterWrongAnswer};

// A rig whose TCP link is connected, with the clock and the write log starting afresh.
struct ConnectedRig : SimRig
{
    ConnectedRig()
    {
        connectLan(QStringLiteral("192.168.1.111"));
        lan->clearWrites();
        start = clock.elapsedMs();
    }

    Reply send(const QByteArray &frame, Expect expect = writeEcho,
               const ExchangePolicy &policy = outputWaits)
    {
        return runTask(clock, session.exchange(Route::ControllerLan, frame, expect, policy));
    }
    std::size_t writes() const { return lan->writes().size(); }
    std::int64_t elapsed() const { return clock.elapsedMs() - start; }

    std::int64_t start = 0;
    bool cancelled = false;
    // Members initialise before the constructor body runs, so this session is taken before
    // connectLan; the predicate reads cancelled through this each time it is checked.
    LinkSession session = *link->take([this] { return cancelled; });
};

class EchoWriteTest : public ::testing::Test
{
protected:
    ConnectedRig rig;
};

TEST(EchoWrite, repliesFromTheController_confirmOrResendAsTheyShould)
{
    struct Case
    {
        const char *name;
        std::function<void(SimFaults &)> arm;
        ExchangeFailure result;
        std::size_t writes;
    };
    // A wrong function, register count, exception or checksum each costs one more write;
    // persistent wrong answers stop at five writes, silence gets no resend, and a dropped
    // connection reports LinkDown after one write.
    const Case cases[] = {
        {"echo the first time", [](SimFaults &) {}, ExchangeFailure::None, 1},
        {"wrong function, then the echo", [](SimFaults &f) { f.wrongFunction = 1; },
         ExchangeFailure::None, 2},
        {"wrong register count twice, then the echo", [](SimFaults &f) { f.wrongByteCount = 2; },
         ExchangeFailure::None, 3},
        {"exception reply, then the echo", [](SimFaults &f) { f.exception = 1; },
         ExchangeFailure::None, 2},
        {"bad checksum, then the echo", [](SimFaults &f) { f.wrongCrc = 1; }, ExchangeFailure::None,
         2},
        // The receiver skips what cannot begin the echo.
        {"garbage before the echo", [](SimFaults &f) { f.noise = 1; }, ExchangeFailure::None, 1},
        {"always the wrong function: bounded",
         [](SimFaults &f) { f.wrongFunction = SimFaults::Always; }, ExchangeFailure::Unanswered, 5},
        {"always an exception: bounded", [](SimFaults &f) { f.exception = SimFaults::Always; },
         ExchangeFailure::Unanswered, 5},
        {"silent: given up without resending", [](SimFaults &f) { f.noAnswer = SimFaults::Always; },
         ExchangeFailure::Unanswered, 1},
        {"connection dropped instead of a reply", [](SimFaults &f) { f.dropConnection = 1; },
         ExchangeFailure::LinkDown, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedRig rig;
        c.arm(rig.lan->faults());

        const Reply reply = rig.send(output7Write);

        EXPECT_EQ(reply.failure, c.result);
        ASSERT_EQ(rig.writes(), c.writes);
        // The Reply's own write count must agree with the simulated port's write log.
        EXPECT_EQ(reply.writes, int(c.writes));
        for (const SimWrite &write : rig.lan->writes())
            EXPECT_EQ(write.bytes, output7Write);
        if (reply.ok()) {
            EXPECT_EQ(reply.frame, output7Echo);
        }
    }
}

TEST_F(EchoWriteTest, silentController_costsThePassesOfItsPolicy)
{
    rig.lan->faults().noAnswer = SimFaults::Always;

    // 2000 ms after the write, then four passes of 300 plus 700 ms, gives 6000 ms with one write.
    const Reply reply = rig.send(output7Write, writeEcho,
                                 {.afterWrite = 2000,
                                  .passes = 4,
                                  .passWait = 300,
                                  .dataWait = 700,
                                  .resend = Resend::AfterWrongAnswer});

    EXPECT_EQ(reply.failure, ExchangeFailure::Unanswered);
    EXPECT_EQ(rig.writes(), 1u);
    EXPECT_EQ(rig.elapsed(), 2000 + 4 * (300 + 700));
}

TEST_F(EchoWriteTest, echoWithAnotherRegisterCount_isNotAcceptedForThisExpectation)
{
    QByteArray nameFrame = QByteArray::fromHex("03 10 07 66 00 0F 00") + QByteArray(29, '\xFF');
    nameFrame.append(2, '\0');
    modbus::setCrc(nameFrame);
    ExchangePolicy threeWrites = outputWaits;
    // Both sends use a bound of three writes: the matching echo needs one and the mismatched one
    // spends all three, so four in all.
    threeWrites.writeBound = 3;

    EXPECT_TRUE(rig.send(nameFrame, Expect::echo(0x10, 0x0F), threeWrites).ok());
    EXPECT_EQ(rig.send(nameFrame, Expect::echo(0x10, 0x0A), threeWrites).failure,
              ExchangeFailure::Unanswered);
    EXPECT_EQ(rig.writes(), 1u + 3u);
}

TEST_F(EchoWriteTest, staleRepliesWaitingBeforeTheWrite_doNotHideTheEcho)
{
    // Bytes already waiting before the write must not hide the echo or force a resend.
    rig.lan->inject(QByteArray::fromHex("00 FF 3C 03 10 07 9E 00 08 A1 F3"));

    EXPECT_TRUE(rig.send(output7Write).ok());
    EXPECT_EQ(rig.writes(), 1u);
}

TEST_F(EchoWriteTest, linkDown_sendsNothing)
{
    rig.lan->disconnectFromHost();

    // A down link fails at once, with nothing written and no time spent.
    EXPECT_EQ(rig.send(output7Write).failure, ExchangeFailure::LinkDown);
    EXPECT_EQ(rig.writes(), 0u);
    EXPECT_EQ(rig.elapsed(), 0);
}

TEST_F(EchoWriteTest, windowClosedDuringTheWait_stopsWithoutWritingAgain)
{
    rig.lan->faults().noAnswer = SimFaults::Always;
    rig.clock.schedule(200, [&] {
        rig.cancelled = true;
        // The wake makes the session check its predicate at once, so the exchange ends as
        // Abandoned at 200 ms rather than at the end of its wait.
        rig.clock.wake();
    });

    const Reply reply = rig.send(output7Write);

    EXPECT_EQ(reply.failure, ExchangeFailure::Abandoned);
    EXPECT_EQ(rig.writes(), 1u);
    EXPECT_EQ(rig.elapsed(), 200);
}

} // namespace
