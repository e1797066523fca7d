/*
 * Tests the meter settings window against a simulated meter, driving it through its actions and
 * corner buttons and checking the frames it writes, how long each command takes in virtual time,
 * and what the fields and the meter show afterwards. Each test builds a SettingsRig, which
 * connects, stops polling, opens the window and clears the port's writes. Every click is then run
 * to its end on the virtual clock, so `written()` holds only the test's own frames. The last test
 * checks the messages given when the meter stays silent or the port is closed.
 */
#include "meterrig.h"

#include "bytes.h"
#include "metersettingswindow.h"
#include "progressinfo.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// The program with its meter settings window open; the meter's port is open unless asked.
struct SettingsRig
{
    // The order matters: polling is stopped before the window opens, so that any poll timer
    // running after a command shows the window restarted it. The writes are cleared last, so that
    // connect and open traffic is never counted.
    explicit SettingsRig(bool connect = true)
    {
        // With `connect` false the meter port stays closed, which is how the closed-port case is
        // built.
        if (connect)
            connectMeter(rig);
        // Stopped, so that a test sees the window start it again.
        rig.form->poller().setPolling(false);
        rig.form->openMeterSettings();
        window = rig.form->findChild<MeterParametersWindow *>();
        rig.sim.meterPort->clearWrites();
    }

    QAction *action(const char *name) const
    {
        return window->findChild<QAction *>(QLatin1StringView(name));
    }

    // Texts of edits 1 to 7 in that order, so that a whole field set can be compared in one check.
    QStringList fields() const
    {
        QStringList texts;
        for (int number = 1; number <= 7; ++number)
            texts.append(window->edit(number)->text());
        return texts;
    }

    // Clicks `button` and runs its command to its end; returns how long that took.
    std::int64_t run(const std::function<void()> &click)
    {
        click();
        return runCommand(rig.sim.clock, *window);
    }

    // The raw bytes of each write on the meter port, oldest first.
    std::vector<QByteArray> written() const
    {
        std::vector<QByteArray> frames;
        for (const SimWrite &write : rig.sim.meterPort->writes())
            frames.push_back(write.bytes);
        return frames;
    }

    // Declared before `window`, which points into the form this rig owns.
    MainWindowRig rig;
    MeterParametersWindow *window = nullptr;
};

TEST(MeterSettingsWindow, load_showsTheMetersClockAndStoredSettings)
{
    SettingsRig settings;
    SimMeter &meter = settings.rig.sim.meter;
    meter.setClock(QDateTime(QDate(2024, 6, 3), QTime(14, 5, 30), Qt::UTC));
    const std::pair<std::uint16_t, std::uint16_t> stored[] = {
        {8, 95}, {6, 41}, {16, 70}, {14, 40}, {4, 1025}, {2, 0xFFF6},
    };
    // The last value is 0xFFF6, which as a signed 16-bit number is -10, the text the last field is
    // expected to show.
    for (const auto &[reg, value] : stored)
        meter.setSetting(reg, value);

    // Each register: its request and the 7-byte answer on the line (8 ms) and the meter's
    // 3 ms; before each request after the first, the line's 4 ms silent interval.
    EXPECT_EQ(settings.run([&] { settings.action("LoadFromVELM")->trigger(); }), 10 * 11 + 9 * 4);
    // Only the first and last requests are checked; the count of requests is fixed by the timing
    // above. Ten registers at 11 ms each make 110 ms, and nine 4 ms gaps make 36 ms, for 146 ms in
    // all.
    EXPECT_EQ(settings.written().front(), hex("02 03 01 90 00 01 85 E8"));
    EXPECT_EQ(settings.written().back(), hex("02 03 01 95 00 01 95 E9"));
    // The seconds of the meter's clock are dropped in the time edit.
    EXPECT_EQ(settings.window->timeEdit()->time(), QTime(14, 5));
    EXPECT_EQ(settings.window->dateEdit()->date(), QDate(2024, 6, 3));
    EXPECT_EQ(settings.fields(), QStringList({"9", "4", "7", "4", "0", "1", "-10"}));
    // The load restarted the poll timer that the rig had stopped.
    EXPECT_TRUE(settings.rig.form->poller().pollTimerActive());
    EXPECT_FALSE(settings.rig.form->progressWindow()->isVisible());
    EXPECT_TRUE(settings.action("LoadFromVELM")->isEnabled());
    EXPECT_TRUE(settings.rig.errors.isEmpty());
}

TEST(MeterSettingsWindow, dateAndTime_goOutAsTheirFrames_fromTheButtonsWiredToThem)
{
    SettingsRig settings;
    SimMeter &meter = settings.rig.sim.meter;
    MeterParametersWindow &window = *settings.window;
    window.dateEdit()->setDate(QDate(2024, 6, 3));
    window.timeEdit()->setTime(QTime(14, 5, 42));

    // Corner button 5 sends the date, and corner button 7 sends the time.
    settings.run([&] { window.cornerButton(5)->click(); });
    EXPECT_EQ(settings.written(),
              std::vector<QByteArray>{hex("02 10 01 90 00 02 03 06 18 01 1F 8D")});
    EXPECT_EQ(meter.clock().date(), QDate(2024, 6, 3));

    settings.rig.sim.meterPort->clearWrites();
    settings.run([&] { window.cornerButton(7)->click(); });
    EXPECT_EQ(settings.written(), std::vector<QByteArray>{hex("02 06 01 95 0E 05 5C 4A")});
    EXPECT_EQ(meter.clock().time().hour(), 14);
    EXPECT_EQ(meter.clock().time().minute(), 5);

    // The settings groups' buttons send the date and reset the time, as they always have.
    settings.rig.sim.meterPort->clearWrites();
    settings.run([&] { window.cornerButton(9)->click(); });
    EXPECT_EQ(settings.written(),
              std::vector<QByteArray>{hex("02 10 01 90 00 02 03 06 18 01 1F 8D")});
    // Taken from the wall clock, not the virtual clock, because button 8 sets the time edit to the
    // current time. A 2 s tolerance is allowed below.
    const QTime before = QTime::currentTime();
    window.cornerButton(8)->click();
    EXPECT_LE(std::abs(window.timeEdit()->time().secsTo(before)), 2);
    EXPECT_EQ(window.dateEdit()->date(), QDate(2024, 6, 3));
    EXPECT_TRUE(settings.rig.errors.isEmpty());
}

TEST(MeterSettingsWindow, dateSentDuringAPollCycle_goesOutOnceTheCycleIsOver)
{
    SettingsRig settings;
    settings.window->dateEdit()->setDate(QDate(2024, 6, 3));
    Poller &poller = settings.rig.form->poller();
    // A poll tick is started first, so the date click has to wait for it; `waiting()` shows that
    // the click was queued and not sent.
    poller.setPolling(true);
    poller.pollTick();
    ASSERT_TRUE(poller.ticking());
    settings.window->cornerButton(5)->click();
    EXPECT_TRUE(settings.window->findChild<CommandRunner *>()->waiting());

    runCommand(settings.rig.sim.clock, *settings.window);
    const QByteArray date = hex("02 10 01 90 00 02 03 06 18 01 1F 8D");
    const std::vector<QByteArray> written = settings.written();
    // More than one frame proves the poll cycle's frames went out first, and the date frame is
    // written only once, as the last frame.
    ASSERT_GT(written.size(), 1u);
    EXPECT_FALSE(poller.ticking());
    EXPECT_EQ(written.back(), date);
    EXPECT_EQ(std::count(written.begin(), written.end(), date), 1);
    EXPECT_TRUE(settings.rig.errors.isEmpty());
}

TEST(MeterSettingsWindow, silentMeterOrClosedPort_changesNothing_andSaysSo)
{
    SettingsRig silent;
    silent.rig.sim.meterPort->faults().noAnswer = SimFaults::Always;
    const QStringList before = silent.fields();

    // Five attempts of 0.5 s; before each resend the line must be quiet for 2 s.
    EXPECT_EQ(silent.run([&] { silent.action("LoadFromVELM")->trigger(); }), 5 * 500 + 4 * 2000);
    EXPECT_EQ(silent.written().size(), 5u);
    EXPECT_EQ(silent.fields(), before);
    // The time edit keeps its earlier value because nothing was loaded.
    EXPECT_EQ(silent.window->timeEdit()->time(), QTime(20, 3));
    EXPECT_TRUE(silent.rig.form->poller().pollTimerActive());
    EXPECT_FALSE(silent.rig.form->progressWindow()->isVisible());
    EXPECT_TRUE(silent.action("LoadFromVELM")->isEnabled());

    silent.run([&] { silent.action("SentTimeToVELM")->trigger(); });
    EXPECT_EQ(silent.rig.errors, QStringList({"The VELM did not answer; nothing was loaded.",
                                              "The VELM did not confirm the time."}));

    SettingsRig closed(false);
    // Even when asked to enable its commands, the window keeps Load disabled while the port is
    // closed.
    closed.window->enableCommands();
    EXPECT_FALSE(closed.action("LoadFromVELM")->isEnabled());
    closed.run([&] { closed.action("SentDateToVELM")->trigger(); });
    EXPECT_TRUE(closed.written().empty());
    EXPECT_EQ(closed.rig.errors, QStringList({"VELM is not connected: the date was not sent. "
                                              "Connect to the VELM first."}));
}

} // namespace
