/*
 * Runs DeviceCommands against a simulated meter port, LAN client and controller on a virtual
 * clock. Each test starts a command task, runs it to its end with runTask on the rig's clock, and
 * then checks the outcome, the frames each simulated port recorded and how much virtual time went
 * by. The fixture builds its members in order: the rig, then commands over the rig's link, then
 * one session taken from that link, which every command in a test shares.
 */
#include "devicecommands.h"
#include "runtask.h"
#include "simrig.h"

#include <gtest/gtest.h>

namespace {

class DeviceCommandsTest : public ::testing::Test
{
protected:
    CommandOutcome connectController(const QString &host)
    {
        // Runs the connect task to its end on the virtual clock and returns its done flag and
        // error text.
        return runTask(rig.clock, commands.connectController(session, host));
    }

    SimRig rig;
    DeviceCommands commands{*rig.link};
    // Declared after rig and commands so the link exists when take() is called; the result is
    // dereferenced without a check.
    LinkSession session = *rig.link->take();
};

TEST_F(DeviceCommandsTest, connectController_waitsForTheControllerOnce_andKeepsAnOpenLink)
{
    const CommandOutcome first = connectController(QStringLiteral("10.0.0.5"));
    ASSERT_TRUE(first.done);
    EXPECT_TRUE(first.error.isEmpty());
    // A controller that has just taken the connection is left to settle.
    EXPECT_EQ(rig.clock.elapsedMs(), SimTcpClient::ConnectMs + 500);
    EXPECT_EQ(rig.lan->host(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(rig.lan->port(), 5050);
    EXPECT_EQ(commands.linkPlace(Device::Controller), QStringLiteral("10.0.0.5:5050"));

    const std::int64_t before = rig.clock.elapsedMs();
    // A second connect to the same host makes no new attempt and takes no virtual time.
    EXPECT_TRUE(connectController(QStringLiteral("10.0.0.5")).done);
    EXPECT_EQ(rig.lan->connectAttempts().size(), 1u);
    EXPECT_EQ(rig.clock.elapsedMs(), before);
}

TEST_F(DeviceCommandsTest, refusedController_isTriedTwice_andTheErrorNamesTheDeviceAndAddress)
{
    rig.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Refuse);
    const CommandOutcome outcome = connectController(QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.error,
              QStringLiteral("Cannot connect to DOVIK at 10.0.0.5:5050: Connection refused"));
    // One refusal is retried once: two attempts in all, and the error gives host and port.
    EXPECT_EQ(rig.lan->connectAttempts().size(), 2u);
    EXPECT_FALSE(commands.controllerConnected());
}

TEST_F(DeviceCommandsTest, closingDuringTheFirstAttempt_makesNoSecondAndReportsNothing)
{
    rig.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::TimeOut);
    // At 10 ms every wait is abandoned, as happens when the window closes; the timed-out attempt
    // is never retried and no error is reported.
    rig.clock.schedule(10, [this] { rig.clock.abandonWaits(); });
    const CommandOutcome outcome = connectController(QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(outcome.error.isEmpty());
    EXPECT_EQ(rig.lan->connectAttempts().size(), 1u);
    EXPECT_EQ(rig.clock.elapsedMs(), 10);
}

// With the link already down, the notice still reaches the controller last connected to.
TEST_F(DeviceCommandsTest, disconnectWithTheLinkDown_reconnectsToTheLastHostToSayGoodbye)
{
    ASSERT_TRUE(connectController(QStringLiteral("10.0.0.5")).done);
    rig.lan->dropConnection();
    rig.lan->clearWrites();

    // The link has dropped, so the task connects again to the last host before sending its single
    // notice.
    runTask(rig.clock, commands.disconnectController(session));

    ASSERT_EQ(rig.lan->writes().size(), 1u);
    EXPECT_EQ(rig.lan->writes()[0].bytes, QByteArray::fromHex("03060bb0111147b7"));
    EXPECT_EQ(rig.lan->host(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(rig.controller.disconnectNotices(), 1);
    EXPECT_FALSE(commands.controllerConnected());
}

// Nothing went out, so nothing is waited for.
TEST_F(DeviceCommandsTest, disconnectFromAControllerThatCannotBeReached_endsAtOnce)
{
    ASSERT_TRUE(connectController(QStringLiteral("10.0.0.5")).done);
    rig.lan->dropConnection();
    rig.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Refuse);
    rig.lan->clearWrites();
    const std::int64_t before = rig.clock.elapsedMs();

    runTask(rig.clock, commands.disconnectController(session));

    EXPECT_TRUE(rig.lan->writes().empty());
    // Exactly one connect time passes: the refused connect ends the task with nothing waited for.
    EXPECT_EQ(rig.clock.elapsedMs() - before, SimTcpClient::ConnectMs);
    EXPECT_FALSE(commands.controllerConnected());
}

TEST_F(DeviceCommandsTest, reset_goesOverTheMeterPortFirst_thenOverTheLan)
{
    ASSERT_TRUE(commands.connectMeter(session).done);
    ASSERT_TRUE(connectController(QStringLiteral("10.0.0.5")).done);
    rig.meterPort->clearWrites();
    rig.lan->clearWrites();

    EXPECT_TRUE(runTask(rig.clock, commands.resetController(session)));

    const QByteArray reset = QByteArray::fromHex("030603e70099f831");
    ASSERT_EQ(rig.meterPort->writes().size(), 1u);
    ASSERT_EQ(rig.lan->writes().size(), 1u);
    EXPECT_EQ(rig.meterPort->writes()[0].bytes, reset);
    EXPECT_EQ(rig.lan->writes()[0].bytes, reset);
    // The LAN copy goes out at least 2000 ms after the one on the meter port.
    EXPECT_GE(rig.lan->writes()[0].timeMs - rig.meterPort->writes()[0].timeMs, 2000);
    EXPECT_EQ(rig.controller.resets(), 1);
}

TEST_F(DeviceCommandsTest, resetWithNoLinkToBeHad_saysNothingWentOut)
{
    rig.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Refuse);
    // With the controller refusing, runTask returns false and nothing is written.
    EXPECT_FALSE(runTask(rig.clock, commands.resetController(session)));
    EXPECT_TRUE(rig.lan->writes().empty());
    EXPECT_EQ(rig.controller.resets(), 0);
}

TEST_F(DeviceCommandsTest, meterPortRefused_tellsTheDeviceThePortAndTheReason)
{
    commands.setPortNames(QStringLiteral("/dev/ttyUSB7"), QStringLiteral("/dev/ttyACM0"));
    // The error message must carry the port name given to setPortNames and the reason passed in
    // here.
    rig.meterPort->failOpen(QStringLiteral("No such file or directory"));
    const CommandOutcome outcome = commands.connectMeter(session);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.error, QStringLiteral("Cannot open the VELM's serial port /dev/ttyUSB7: No "
                                            "such file or directory"));
    EXPECT_FALSE(commands.meterPortOpen());
}

} // namespace
