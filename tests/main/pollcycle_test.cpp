#include "pollcycle.h"
#include "runtask.h"
#include "simrig.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// The meter's five reads on its own port, answered at once, back to back (78 ms): each is
// its request's and its reply's time on the line at 19200 baud and the meter's answering
// time, and the four after the first wait the silent gap.
constexpr std::int64_t MeterCycleMs =
    3 * simwire::serialReplyMs(8, 7, SimMeter::Baud) // temperature, pH, redox: one register
    + simwire::serialReplyMs(8, 9, SimMeter::Baud)   // salt density: two registers
    + simwire::serialReplyMs(8, 17, SimMeter::Baud)  // the six output states
    + 4 * RtuSilentInterval;

class PollCycleTest : public ::testing::Test
{
protected:
    bool runCycle()
    {
        const std::int64_t start = rig.clock.elapsedMs();
        LinkSession session = *rig.link->take();
        const bool linkUp = runTask(rig.clock, cycle.run(session, QStringLiteral("127.0.0.1")));
        duration = rig.clock.elapsedMs() - start;
        lastAnswer = lastSignalAt - start;
        return linkUp;
    }

    void expectMeterValuesMatch(const WaterValues &water)
    {
        EXPECT_NEAR(values.Temperature, water.temperature, 0.06);
        EXPECT_NEAR(values.SaltDensity, water.saltDensity, 0.0005);
        EXPECT_NEAR(values.PH, water.pH, 0.02);
        EXPECT_NEAR(values.Redox, water.redox, 2);
    }

    void expectControllerValuesMatch(const WaterValues &water)
    {
        EXPECT_NEAR(values.KH, water.kh, 1.0);
        EXPECT_NEAR(values.NO3, water.no3, 1);
        EXPECT_NEAR(values.PO4, water.po4, 0.01);
        EXPECT_NEAR(values.Ca, water.ca, 2);
        EXPECT_NEAR(values.Mg, water.mg, 2);
        EXPECT_NEAR(values.PH3, water.pH3, 0.02);
        EXPECT_NEAR(values.PH4, water.pH4, 0.02);
    }

    static std::array<std::uint8_t, 6> bytesOf(const std::array<bool, 6> &states)
    {
        std::array<std::uint8_t, 6> bytes{};
        std::transform(states.begin(), states.end(), bytes.begin(),
                       [](bool on) { return std::uint8_t(on); });
        return bytes;
    }

    SimRig rig;
    MeasuredValues values;
    std::vector<int> signalled;
    PollCycle cycle{values, [this](std::uint8_t label) {
                        signalled.push_back(label);
                        lastSignalAt = rig.clock.elapsedMs();
                    }};
    std::int64_t lastSignalAt = 0;
    // The last run's virtual time, and when in it the last value was accepted.
    std::int64_t duration = 0;
    std::int64_t lastAnswer = 0;
};

TEST_F(PollCycleTest, meterOnly_readsTheFourValuesAndItsOutputsOverSerial)
{
    ASSERT_TRUE(rig.meterPort->open());
    values.KH = 7.5f;

    EXPECT_TRUE(runCycle());

    expectMeterValuesMatch(rig.meter.values());
    EXPECT_EQ(values.MeterOutputStates, bytesOf(rig.meter.outputStates()));
    EXPECT_FLOAT_EQ(values.KH, 7.5f);
    EXPECT_EQ(values.ControllerOutputStates, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(signalled, (std::vector<int>{16, 18, 17, 19, 101}));
    EXPECT_TRUE(rig.lan->connectAttempts().empty());
    // Five reads back to back, each its time on the line and the gap before it.
    EXPECT_EQ(duration, MeterCycleMs);
    EXPECT_EQ(duration, lastAnswer);
}

TEST_F(PollCycleTest, controllerOnly_takesEveryValueFromTheBlock)
{
    // A moment when no simulated output switches during the cycle.
    rig.clock.advance(20000);
    const auto statesBefore = rig.controller.outputStates();

    EXPECT_TRUE(runCycle());
    ASSERT_EQ(rig.controller.outputStates(), statesBefore);

    const WaterValues water = rig.meter.values();
    expectMeterValuesMatch(water);
    expectControllerValuesMatch(water);
    EXPECT_EQ(values.MeterOutputStates, bytesOf(rig.meter.outputStates()));
    const auto controllerStates = rig.controller.outputStates();
    for (std::size_t i = 0; i < controllerStates.size(); ++i)
        EXPECT_EQ(values.ControllerOutputStates[i] != 0, controllerStates[i]) << i;
    EXPECT_EQ(signalled, (std::vector<int>{16, 18, 17, 19, 24, 25, 26, 27, 28, 29, 30, 101, 102}));
    EXPECT_EQ(rig.lan->connectAttempts().size(), 1u);
    // Connect, and the block's answer.
    EXPECT_EQ(duration, SimTcpClient::ConnectMs + simwire::TcpReplyMs);
    EXPECT_EQ(duration, lastAnswer);
}

TEST_F(PollCycleTest, bothDevices_meterValuesComeFromTheSerialPort_inTheirFramesAndOrder)
{
    ASSERT_TRUE(rig.meterPort->open());
    ASSERT_TRUE(rig.connectLan());
    rig.lan->clearWrites();

    EXPECT_TRUE(runCycle());

    expectMeterValuesMatch(rig.meter.values());
    expectControllerValuesMatch(rig.meter.values());
    ASSERT_EQ(rig.lan->writes().size(), 1u);
    EXPECT_EQ(rig.lan->writes()[0].bytes.toHex(' '), "02 03 17 d4 00 1b 40 7e");
    std::vector<QByteArray> serial;
    for (const SimWrite &write : rig.meterPort->writes())
        serial.push_back(write.bytes.toHex(' '));
    EXPECT_EQ(serial, (std::vector<QByteArray>{
                          "02 03 00 65 00 01 94 26",
                          "02 03 00 67 00 02 75 e7",
                          "02 03 00 6b 00 01 f5 e5",
                          "02 03 00 6d 00 01 15 e4",
                          "02 03 00 d0 00 06 c4 02",
                      }));
    // The block's answer, then the meter's reads: well within one poll interval.
    EXPECT_EQ(duration, simwire::TcpReplyMs + MeterCycleMs);
    EXPECT_EQ(duration, lastAnswer);
}

TEST_F(PollCycleTest, silentMeter_keepsItsValues_andTheCycleLastsItsWaits)
{
    ASSERT_TRUE(rig.meterPort->open());
    rig.meterPort->faults().noAnswer = SimFaults::Always;
    values.Temperature = 24.5f;
    values.MeterOutputStates = {1, 0, 1, 0, 0, 1};

    EXPECT_TRUE(runCycle());

    EXPECT_FLOAT_EQ(values.Temperature, 24.5f);
    EXPECT_EQ(values.MeterOutputStates, (std::array<std::uint8_t, 6>{1, 0, 1, 0, 0, 1}));
    EXPECT_TRUE(signalled.empty());
    // Five attempts of 2 s per request, and before each request after the first a quiet line
    // for 2 s.
    EXPECT_EQ(duration, 5 * 10000 + 4 * 2000);
}

TEST(PollCycleFaults, lateMeter_noReplyPassesForAnotherValue)
{
    struct Case
    {
        const char *name;
        int lateMs; // 0: a prompt meter
        // A cycle's time, where the replies come within their waits.
        std::optional<std::int64_t> cycleMs;
    };
    // The meter itself takes about 50 ms to answer: a cycle then still ends within half a
    // second.
    for (const Case c : {Case{"prompt", 0, MeterCycleMs}, Case{"answering in 50 ms", 50, 328},
                         Case{"late by 2.5 s", 2500, {}}, Case{"late by 4 s", 4000, {}}}) {
        SCOPED_TRACE(c.name);
        SimRig late;
        ASSERT_TRUE(late.meterPort->open());
        if (c.lateMs > 0) {
            late.meterPort->faults().late = SimFaults::Always;
            late.meterPort->faults().lateMs = c.lateMs;
        }
        MeasuredValues seen;
        std::vector<int> labels;
        PollCycle lateCycle{seen, [&](std::uint8_t label) {
                                labels.push_back(label);
                                // Each value as it arrives, against what the meter measures:
                                // a reply meant for another value is far off.
                                const WaterValues water = late.meter.values();
                                switch (label) {
                                case 16:
                                    EXPECT_NEAR(seen.Temperature, water.temperature, 0.5);
                                    break;
                                case 18:
                                    EXPECT_NEAR(seen.SaltDensity, water.saltDensity, 0.002);
                                    break;
                                case 17:
                                    EXPECT_NEAR(seen.PH, water.pH, 0.2);
                                    break;
                                case 19:
                                    EXPECT_NEAR(seen.Redox, water.redox, 20);
                                    break;
                                default:
                                    break;
                                }
                            }};

        for (int run = 0; run < 2; ++run) {
            const std::int64_t start = late.clock.elapsedMs();
            LinkSession session = *late.link->take();
            EXPECT_TRUE(runTask(late.clock, lateCycle.run(session, QString())));
            if (c.cycleMs) {
                EXPECT_EQ(late.clock.elapsedMs() - start, *c.cycleMs);
            }
            late.clock.advance(1000);
        }

        EXPECT_EQ(labels, (std::vector<int>{16, 18, 17, 19, 101, 16, 18, 17, 19, 101}));
    }
}

TEST_F(PollCycleTest, failedBlock_keepsValuesAndOutputStates)
{
    rig.lan->faults().noAnswer = SimFaults::Always;
    values.Ca = 410;
    values.MeterOutputStates = {0, 1, 0, 0, 0, 0};
    values.ControllerOutputStates = {0, 0, 1, 0, 0, 0, 0, 0};

    EXPECT_TRUE(runCycle());

    EXPECT_EQ(values.Ca, 410);
    EXPECT_EQ(values.MeterOutputStates, (std::array<std::uint8_t, 6>{0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(values.ControllerOutputStates, (std::array<std::uint8_t, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(signalled.empty());
    // Connect, and the block's five passes of 0.5 s and 0.1 s for data.
    EXPECT_EQ(duration, SimTcpClient::ConnectMs + 5 * 600);
}

TEST_F(PollCycleTest, meterOnly_controllerOutputStatesStayAsTheyWere)
{
    ASSERT_TRUE(rig.meterPort->open());

    runCycle();

    EXPECT_EQ(values.ControllerOutputStates, (std::array<std::uint8_t, 8>{}));
}

TEST_F(PollCycleTest, outputStatesAcceptedOnlyOnTheFifthAttempt_countAsFailed)
{
    ASSERT_TRUE(rig.meterPort->open());
    values.MeterOutputStates = {1, 1, 1, 1, 1, 1};
    // Once the redox value is in, the meter misses the next four requests: the output read.
    PollCycle struggling{values, [this](std::uint8_t label) {
                             signalled.push_back(label);
                             if (label == 19)
                                 rig.meterPort->faults().noAnswer = 4;
                         }};

    LinkSession session = *rig.link->take();
    runTask(rig.clock, struggling.run(session, QString()));

    EXPECT_EQ(values.MeterOutputStates, (std::array<std::uint8_t, 6>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(signalled, (std::vector<int>{16, 18, 17, 19}));
    EXPECT_EQ(rig.meterPort->writes().size(), 4u + 5u);
}

// Cancelled in the middle of the meter's reads, by the session's holder or by the program
// closing: the cycle ends there and then, takes what it read, and sends nothing more.
TEST(PollCycleFaults, cancelled_endsTheCycleAtOnce)
{
    struct Case
    {
        const char *name;
        bool programCloses;
    };
    for (const Case c : {Case{"session cancelled", false}, Case{"program closing", true}}) {
        SCOPED_TRACE(c.name);
        SimRig rig;
        ASSERT_TRUE(rig.meterPort->open());
        ASSERT_TRUE(rig.connectLan());
        MeasuredValues taken;
        std::vector<int> labels;
        PollCycle stopped{taken, [&labels](std::uint8_t label) {
                              labels.push_back(label);
                          }};
        bool cancelled = false;
        LinkSession session = *rig.link->take([&cancelled] { return cancelled; });
        QCoro::Task<bool> run = stopped.run(session, QString());
        ASSERT_TRUE(rig.clock.runUntil([&labels] { return labels.size() == 2; }));
        const std::int64_t cancelledAt = rig.clock.elapsedMs();
        const std::size_t meterWrites = rig.meterPort->writes().size();
        const std::size_t lanWrites = rig.lan->writes().size();

        if (c.programCloses) {
            rig.clock.abandonWaits();
        } else {
            cancelled = true;
            rig.clock.wake();
        }
        ASSERT_TRUE(run.isReady());
        EXPECT_EQ(runTask(rig.clock, std::move(run)), !c.programCloses)
            << "polling goes on unless the program closes";
        EXPECT_EQ(rig.clock.elapsedMs(), cancelledAt);
        // The controller's values come from the block it read before.
        EXPECT_EQ(labels, (std::vector<int>{16, 18, 24, 25, 26, 27, 28, 29, 30, 102}));
        EXPECT_EQ(rig.clock.waiting(), 0);
        rig.clock.advance(10000);
        EXPECT_EQ(rig.meterPort->writes().size(), meterWrites);
        EXPECT_EQ(rig.lan->writes().size(), lanWrites);
    }
}

// The controller's link is lost while the meter is read over its port: the block read
// before the loss gives neither values nor output states, even those that came before it.
TEST(PollCycleFaults, controllerLinkLostInTheCycle_nothingOfTheBlockIsTaken)
{
    struct Case
    {
        const char *name;
        std::uint8_t lostAfterLabel;
        std::vector<int> signalled;
    };
    for (const Case &c :
         {Case{"before its values", 16, {16, 18, 17, 19, 101}},
          Case{"during the output read", 30, {16, 18, 17, 19, 24, 25, 26, 27, 28, 29, 30, 101}}}) {
        SCOPED_TRACE(c.name);
        SimRig rig;
        ASSERT_TRUE(rig.meterPort->open());
        ASSERT_TRUE(rig.connectLan());
        MeasuredValues values;
        values.ControllerOutputStates = {0, 0, 1, 0, 0, 0, 0, 0};
        std::vector<int> labels;
        PollCycle cycle{values, [&](std::uint8_t label) {
                            labels.push_back(label);
                            if (label == c.lostAfterLabel)
                                rig.lan->dropConnection();
                        }};

        LinkSession session = *rig.link->take();
        EXPECT_TRUE(runTask(rig.clock, cycle.run(session, QString())));

        EXPECT_EQ(labels, c.signalled);
        EXPECT_FALSE(cycle.acceptedOutputs(Device::Controller));
        EXPECT_FALSE(cycle.answered(Device::Controller));
        EXPECT_EQ(cycle.acceptedQuantities(),
                  (std::vector<Quantity>{Quantity::Temperature, Quantity::SaltDensity, Quantity::PH,
                                         Quantity::Redox}));
        EXPECT_EQ(values.ControllerOutputStates,
                  (std::array<std::uint8_t, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(cycle.acceptedOutputs(Device::Meter));
    }
}

TEST_F(PollCycleTest, noLinkAtAll_connectFailsAndPollingStops)
{
    rig.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Refuse);

    EXPECT_FALSE(runCycle());
    EXPECT_TRUE(signalled.empty());
}

} // namespace
