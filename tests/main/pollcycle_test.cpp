#include "pollcycle.h"
#include "simrig.h"

#include <gtest/gtest.h>

namespace {

class PollCycleTest : public ::testing::Test
{
protected:
    bool runCycle()
    {
        const std::int64_t start = rig.clock.elapsedMs();
        LinkSession session = *rig.link->take();
        const bool linkUp = cycle.run(session, QStringLiteral("127.0.0.1"));
        duration = rig.clock.elapsedMs() - start;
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
                    }};
    std::int64_t duration = 0;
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
    // Four reads of 2 s, four pauses of 0.5 s and the output read of 2 s.
    EXPECT_EQ(duration, 12000);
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
    // Connect, block exchange (0.5 s wait + 0.1 s receive), four pauses.
    EXPECT_EQ(duration, SimTcpClient::ConnectMs + 600 + 4 * 500);
}

TEST_F(PollCycleTest, bothDevices_meterValuesComeFromTheSerialPort)
{
    ASSERT_TRUE(rig.meterPort->open());
    rig.lan->setHost(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(rig.lan->connectToHost());
    rig.lan->clearWrites();

    EXPECT_TRUE(runCycle());

    expectMeterValuesMatch(rig.meter.values());
    expectControllerValuesMatch(rig.meter.values());
    EXPECT_EQ(rig.lan->writes().size(), 1u);
    EXPECT_EQ(rig.meterPort->writes().size(), 5u);
    EXPECT_EQ(duration, 600 + 12000);
}

TEST_F(PollCycleTest, silentMeter_keepsItsValuesAndTakesSixtySeconds)
{
    ASSERT_TRUE(rig.meterPort->open());
    rig.meterPort->faults().noAnswer = SimFaults::Always;
    values.Temperature = 24.5f;
    values.MeterOutputStates = {1, 0, 1, 0, 0, 1};

    EXPECT_TRUE(runCycle());

    EXPECT_FLOAT_EQ(values.Temperature, 24.5f);
    EXPECT_EQ(values.MeterOutputStates, (std::array<std::uint8_t, 6>{1, 0, 1, 0, 0, 1}));
    EXPECT_TRUE(signalled.empty());
    // Five attempts of 2 s per request, the four pauses, and before each request after the
    // first a quiet line for 2 s.
    EXPECT_EQ(duration, 5 * 10000 + 4 * 500 + 4 * 2000);
}

TEST(PollCycleFaults, lateMeter_noReplyPassesForAnotherValue)
{
    struct Case
    {
        const char *name;
        int lateMs; // 0: a prompt meter
    };
    for (const Case c :
         {Case{"prompt", 0}, Case{"late by 2.5 s", 2500}, Case{"late by 4 s", 4000}}) {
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
            EXPECT_TRUE(lateCycle.run(session, QString()));
            if (c.lateMs == 0) {
                EXPECT_EQ(late.clock.elapsedMs() - start, 12000);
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
    struggling.run(session, QString());

    EXPECT_EQ(values.MeterOutputStates, (std::array<std::uint8_t, 6>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(signalled, (std::vector<int>{16, 18, 17, 19}));
    EXPECT_EQ(rig.meterPort->writes().size(), 4u + 5u);
}

TEST_F(PollCycleTest, noLinkAtAll_connectFailsAndPollingStops)
{
    rig.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::Refuse);

    EXPECT_FALSE(runCycle());
    EXPECT_TRUE(signalled.empty());
}

} // namespace
