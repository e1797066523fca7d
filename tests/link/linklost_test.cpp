/*
 * Checks that DeviceLink emits linkLost once for the device whose link the far side ended, and not
 * when the program closes its own port or connection. The table-driven test uses the in-process
 * SimRig with three ways of ending a link. The RealLinkLost fixture runs the real port and TCP
 * client against the simulator process. recordLosses appends each Device carried by linkLost to a
 * vector that the tests check afterwards.
 */
#include "reallink.h"
#include "runtask.h"
#include "simprocess.h"
#include "simrig.h"
#include "transportwaits.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// This reads 27 registers from address 6100 (0x17D4) on slave 2, with the CRC in the last two
// bytes.
const modbus::Frame blockRequest = {0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E};

void recordLosses(DeviceLink &link, std::vector<Device> &lost)
{
    // The link is the connection's context, so the lambda stops being called once the link is
    // destroyed.
    QObject::connect(&link, &DeviceLink::linkLost, &link,
                     [&lost](Device device) { lost.push_back(device); });
}

TEST(LinkLost, linkEndedByTheFarSide_isReportedForItsDevice)
{
    struct Case
    {
        const char *name;
        Device device;
        std::function<void(SimRig &)> end;
    };
    const Case cases[] = {
        {"meterUnplugged", Device::Meter,
         [](SimRig &rig) {
             rig.meterPort->vanish(QStringLiteral("No such device"));
         }},
        {"controllerRestarts", Device::Controller,
         [](SimRig &rig) {
             rig.lan->dropConnection();
         }},
        {"controllerClosesInsteadOfReplying", Device::Controller,
         [](SimRig &rig) {
             // Setting the fault to 1 makes the simulated controller close the connection in place
             // of its next reply, and the read below triggers it.
             rig.lan->faults().dropConnection = 1;
             runTask(rig.clock, rig.link->take()->readControllerLan(blockRequest));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig;
        std::vector<Device> lost;
        recordLosses(*rig.link, lost);
        ASSERT_TRUE(rig.meterPort->open());
        ASSERT_TRUE(rig.connectLan());

        c.end(rig);

        EXPECT_EQ(lost, std::vector<Device>{c.device});
        // Only the route of the lost device goes down. The other link stays up.
        EXPECT_EQ(rig.link->isUp(Route::MeterPort), c.device != Device::Meter);
        EXPECT_EQ(rig.link->isUp(Route::ControllerLan), c.device != Device::Controller);
    }
}

// The real serial port and TCP client against corvalen-sim in its own process.
class RealLinkLost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();
        recordLosses(*real.link, lost);
        real.meterPort->setPortName(sim.meterPort());
        real.lan->setHost(sim.tcpHost());
        real.lan->setPort(sim.tcpPort());
    }

    SimProcess sim;
    RealLink real;
    std::vector<Device> lost;
};

// The first half ends the links in every way the program itself can: close, disconnect,
// closeSocket and ResetLanConnection. It then waits 200 ms for any late signal. The second half
// opens both links and stops the simulator, which should count as one loss per link.
TEST_F(RealLinkLost, closingOurselves_isNoLoss_butTheSimulatorGoing_isOneForEachLink)
{
    SerialPort &port = *real.meterPort;
    TcpClient &lan = *real.lan;
    ASSERT_TRUE(port.open()) << port.errorString().toStdString();
    port.close();
    ASSERT_TRUE(connectNow(lan)) << lan.errorString().toStdString();
    lan.disconnectFromHost();
    ASSERT_TRUE(connectNow(lan));
    lan.closeSocket();
    ASSERT_TRUE(connectNow(lan));
    QCoro::waitFor(real.link->take()->ResetLanConnection());
    QTest::qWait(200);
    EXPECT_TRUE(lost.empty());

    ASSERT_TRUE(port.open());
    ASSERT_TRUE(connectNow(lan));
    ASSERT_TRUE(sim.stop());
    // Both losses come from one stop, but they may arrive at different moments, so the wait runs
    // until two are recorded or 5 s pass.
    EXPECT_TRUE(QTest::qWaitFor([this] { return lost.size() >= 2; }, 5000));

    EXPECT_EQ(std::count(lost.cbegin(), lost.cend(), Device::Meter), 1);
    EXPECT_EQ(std::count(lost.cbegin(), lost.cend(), Device::Controller), 1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(lan.isConnected());
}

} // namespace
