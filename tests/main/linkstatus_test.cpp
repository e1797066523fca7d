/*
 * Tests of LinkStatus and Readings. LinkStatus turns connect, lose, close and poll-cycle events
 * for the meter and the controller into a state per device and one status message. Readings
 * tracks, for each quantity, whether recent cycles took it. Each case replays events in order on a
 * fresh LinkStatus and compares the states and the built message, with %T replaced by noon in the
 * C locale's short format.
 */
#include "linkstatus.h"
#include "readings.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using State = LinkStatus::State;

const QDateTime noon(QDate(2024, 6, 3), QTime(12, 0));

TEST(LinkStatus, eachLinkShowsWhatHappenedToIt)
{
    struct Case
    {
        const char *name;
        std::function<void(LinkStatus &)> happen;
        State meter;
        State controller;
        const char *message;
    };
    // Both devices connected, confirmed by update and by a cycle at noon in which both answered;
    // most cases start from here.
    const auto bothUp = [](LinkStatus &status) {
        status.connected(Device::Meter);
        status.connected(Device::Controller);
        status.update(true, true);
        status.cycleEnded(noon, true, true);
    };
    const Case cases[] = {
        {"nothingConnected", [](LinkStatus &) {}, State::Down, State::Down, ""},
        {"bothPolled", bothUp, State::Up, State::Up, ""},
        {"meterLost",
         [&](LinkStatus &status) {
             bothUp(status);
             status.lost(Device::Meter, noon, QStringLiteral("/dev/ttyUSB0"));
             status.update(false, true);
         },
         State::Lost, State::Up, "VELM link lost at %T (/dev/ttyUSB0)."},
        {"controllerSilentOnce",
         [&](LinkStatus &status) {
             bothUp(status);
             // One cycle without the controller's answer leaves it Up with no message.
             status.cycleEnded(noon.addSecs(13), true, false);
         },
         State::Up, State::Up, ""},
        {"controllerSilentTwice",
         [&](LinkStatus &status) {
             bothUp(status);
             status.cycleEnded(noon.addSecs(13), true, false);
             // A second silent cycle makes it Silent. The message dates the silence from noon, the
             // last cycle it answered, not from the later cycles.
             status.cycleEnded(noon.addSecs(26), true, false);
         },
         State::Up, State::Silent, "DOVIK is not answering since %T (10.0.0.5:5050)."},
        {"controllerAnswersAgain",
         [&](LinkStatus &status) {
             bothUp(status);
             status.cycleEnded(noon.addSecs(13), true, false);
             status.cycleEnded(noon.addSecs(26), true, false);
             status.cycleEnded(noon.addSecs(39), true, true);
         },
         State::Up, State::Up, ""},
        {"meterDisconnected",
         [&](LinkStatus &status) {
             bothUp(status);
             // A disconnect by the user gives state Closed and its own message, not a loss.
             status.closed(Device::Meter, noon, LinkStatus::Closing::Disconnected);
         },
         State::Closed, State::Up, "Disconnected from VELM at %T."},
        {"controllerClosedAfterTheMeterRead",
         [&](LinkStatus &status) {
             bothUp(status);
             // The controller shows Closed after the meter read, with update reporting only the
             // meter link up.
             status.closed(Device::Controller, noon, LinkStatus::Closing::AfterMeterRead);
             status.update(true, false);
         },
         State::Up, State::Closed,
         "DOVIK was disconnected at %T when the VELM outputs were loaded; choose Connect to "
         "DOVIK System to connect again."},
        {"meterDisconnectedButPolledAgainThroughItsOpenPort",
         [&](LinkStatus &status) {
             bothUp(status);
             status.closed(Device::Meter, noon, LinkStatus::Closing::Disconnected);
             // A later cycle that reads the meter brings it back to Up and clears the message.
             status.cycleEnded(noon.addSecs(13), true, true);
         },
         State::Up, State::Up, ""},
        {"lostControllerBackByTheCycle",
         [&](LinkStatus &status) {
             bothUp(status);
             status.lost(Device::Controller, noon, QStringLiteral("10.0.0.5:5050"));
             // update reporting both links up after a loss is enough to return the controller to
             // Up.
             status.update(true, true);
         },
         State::Up, State::Up, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinkStatus status;
        c.happen(status);

        EXPECT_EQ(status.state(Device::Meter), c.meter);
        EXPECT_EQ(status.state(Device::Controller), c.controller);
        // The message is built with the places the meter and the controller are reached at.
        EXPECT_EQ(status.message(QLocale::c(), QStringLiteral("/dev/ttyUSB0"),
                                 QStringLiteral("10.0.0.5:5050")),
                  QString::fromLatin1(c.message).replace(
                      QStringLiteral("%T"), QLocale::c().toString(noon, QLocale::ShortFormat)));
    }
}

TEST(LinkStatus, messageNamesEachLostLinkWithItsPlaceAndTime)
{
    LinkStatus status;
    // The controller is lost first and the meter 90 s later, yet the meter's sentence comes first.
    // Each sentence carries its own time and the place given to lost(), although message() gets
    // empty places.
    status.lost(Device::Controller, noon, QStringLiteral("10.0.0.5:5050"));
    status.lost(Device::Meter, noon.addSecs(90), QStringLiteral("/dev/ttyUSB0"));
    const QLocale locale(QLocale::German, QLocale::Germany);

    EXPECT_EQ(status.message(locale, {}, {}),
              QStringLiteral("VELM link lost at %1 (/dev/ttyUSB0). "
                             "DOVIK link lost at %2 (10.0.0.5:5050).")
                  .arg(locale.toString(noon.addSecs(90), QLocale::ShortFormat),
                       locale.toString(noon, QLocale::ShortFormat)));
}

TEST(Readings, currentWhileOneOfTheLastTwoCyclesTookThem_andTheirLinkStands)
{
    Readings readings;
    // Before any cycle a quantity is neither stale nor current.
    EXPECT_FALSE(readings.stale(Quantity::Temperature)) << "no reading yet is not stale";
    EXPECT_FALSE(readings.current(Quantity::Temperature));

    // Meter values over the controller's block, the meter's port being closed.
    readings.cycleEnded({Quantity::Temperature, Quantity::KH}, true, true, Device::Controller,
                        noon);
    EXPECT_TRUE(readings.current(Quantity::Temperature));
    EXPECT_TRUE(readings.current(Quantity::KH));
    // PH was not in the cycle's set, so it is not current, while meter outputs are marked as taken
    // by the cycle's flags.
    EXPECT_FALSE(readings.currentReadings().quantities.test(std::size_t(Quantity::PH)));
    EXPECT_TRUE(readings.currentReadings().meterOutputs);

    readings.cycleEnded({}, false, false, Device::Controller, noon.addSecs(13));
    EXPECT_TRUE(readings.current(Quantity::KH)) << "one missed cycle";
    readings.cycleEnded({}, false, false, Device::Controller, noon.addSecs(26));
    // Two cycles without KH make it stale, and lastTaken still gives noon, the cycle that took it.
    EXPECT_TRUE(readings.stale(Quantity::KH));
    EXPECT_EQ(readings.lastTaken(Quantity::KH), noon);

    // The block's link goes: what came over it, the meter's values too, is stale at once.
    readings.cycleEnded({Quantity::Temperature, Quantity::KH}, true, true, Device::Controller,
                        noon.addSecs(39));
    readings.deviceStopped(Device::Controller);
    EXPECT_TRUE(readings.stale(Quantity::Temperature));
    EXPECT_TRUE(readings.stale(Quantity::KH));
    EXPECT_TRUE(readings.outputsStale(Device::Meter));

    // Read over its own port, the meter's values outlive the controller's link.
    readings.cycleEnded({Quantity::Temperature, Quantity::KH}, true, true, Device::Meter,
                        noon.addSecs(52));
    readings.deviceStopped(Device::Controller);
    EXPECT_TRUE(readings.current(Quantity::Temperature));
    EXPECT_FALSE(readings.outputsStale(Device::Meter));
    // KH goes stale with the controller's link even though this cycle came over the meter's port,
    // unlike temperature.
    EXPECT_TRUE(readings.stale(Quantity::KH));
}

} // namespace
