#include "linkstatus.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using State = LinkStatus::State;

const QDateTime noon(QDate(2024, 6, 3), QTime(12, 0));

TEST(LinkStatus, whichValuesGoStale_dependsOnWhichLinkIsLeft)
{
    struct Case
    {
        const char *name;
        std::optional<Device> lost;
        bool meterPortOpen;
        bool lanConnected;
        bool meterStale;
        bool controllerStale;
        State meter;
        State controller;
    };
    const Case cases[] = {
        {"nothingConnected", {}, false, false, false, false, State::Down, State::Down},
        {"meterLostAlone", Device::Meter, false, false, true, false, State::Lost, State::Down},
        {"meterLost_blockStillComes", Device::Meter, false, true, false, false, State::Lost,
         State::Up},
        {"controllerLost_meterPolledOverItsPort", Device::Controller, true, false, false, true,
         State::Up, State::Lost},
        {"controllerLostAlone", Device::Controller, false, false, true, true, State::Down,
         State::Lost},
        {"meterBackAfterLoss", Device::Meter, true, false, false, false, State::Up, State::Down},
        {"controllerBackAfterLoss", Device::Controller, false, true, false, false, State::Down,
         State::Up},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinkStatus status;
        if (c.lost)
            status.lost(*c.lost, noon, QStringLiteral("somewhere"));
        status.update(c.meterPortOpen, c.lanConnected);

        EXPECT_EQ(status.meterValuesStale(), c.meterStale);
        EXPECT_EQ(status.controllerValuesStale(), c.controllerStale);
        EXPECT_EQ(status.state(Device::Meter), c.meter);
        EXPECT_EQ(status.state(Device::Controller), c.controller);
        EXPECT_EQ(status.message(QLocale::c()).isEmpty(),
                  c.meter != State::Lost && c.controller != State::Lost);
    }
}

TEST(LinkStatus, messageNamesEachLostLinkWithItsPlaceAndTime)
{
    LinkStatus status;
    status.lost(Device::Controller, noon, QStringLiteral("10.0.0.5:5050"));
    status.lost(Device::Meter, noon.addSecs(90), QStringLiteral("/dev/ttyUSB0"));
    const QLocale locale(QLocale::German, QLocale::Germany);

    EXPECT_EQ(status.message(locale),
              QStringLiteral("VELM link lost at %1 (/dev/ttyUSB0). "
                             "DOVIK link lost at %2 (10.0.0.5:5050).")
                  .arg(locale.toString(noon.addSecs(90), QLocale::ShortFormat),
                       locale.toString(noon, QLocale::ShortFormat)));
}

} // namespace
