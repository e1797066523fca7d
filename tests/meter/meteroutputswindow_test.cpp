/*
 * Tests the meter outputs window: loading the six records at the poller's next tick, waiting for a
 * running poll cycle, closing the window mid-command, rejecting bad replies, working without a
 * link or over the controller's link, and sending edited or reset rows. The helpers read a grid
 * row as eight cell texts, pick the frames of one length from the meter port's writes, and run a
 * load to its end. Records live in the main window's MeterOutputTable, not in the window, so
 * several tests reopen a window to check what outlasts it. Times are virtual milliseconds from
 * runCommand.
 */
#include "meterrig.h"

#include "bytes.h"
#include "celleditor.h"
#include "localescope.h"
#include "meteroutputswindow.h"
#include "meteroutputtable.h"
#include "programmegrid.h"
#include "progressinfo.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// Day, From, To, Parameter, State, Value, On-d, Off-d of the simulated meter's programmes.
const QStringList Lighting1 = {"0-All", "09:00:00", "20:30:00", "On - Turn On",
                               "On",    "0",        "0",        "0"};
const QStringList Lighting2 = {"0-All", "10:00:00", "21:30:00", "On - Turn On",
                               "On",    "0",        "0",        "0"};
const QStringList AllDay = {"0-All", "00:00:00", "23:59:00", "On - Turn On", "Off", "0", "0", "0"};
// A window opened before any load shows eight empty cells per row.
const QStringList Empty = {"", "", "", "", "", "", "", ""};
// Output 1 after "Reset" and an activation: the meter's defaults from its record.
const QStringList ResetOutput1 = {"0-All", "00:00:00", "23:59:00", "On - Turn On",
                                  "On",    "0",        "0",        "0"};
const QStringList WaterSensor = {"0-All", "00:00:00", "23:59:00", "RO - Water sensor",
                                 "On",    "0",        "0",        "0"};

QAction *action(const MeterOutputProgrammesWindow *window, const char *name)
{
    return window->findChild<QAction *>(QLatin1StringView(name));
}

// Grid rows are zero-based, so output n is row n-1. The columns run from Day to Off-d, the same
// order as the constants above.
QStringList row(const MeterOutputProgrammesWindow *window, int output)
{
    QStringList cells;
    for (int column = MeterOutputProgrammesWindow::DayColumn;
         column <= MeterOutputProgrammesWindow::OffDColumn; ++column)
        cells.append(window->outputGrid()->text(output - 1, column));
    return cells;
}

// The frames of one length written to the meter's port (each is written in one go).
std::vector<QByteArray> meterFrames(const SimRig &sim, qsizetype length)
{
    std::vector<QByteArray> frames;
    for (const SimWrite &write : sim.meterPort->writes()) {
        if (write.bytes.size() == length)
            frames.push_back(write.bytes);
    }
    return frames;
}

// "Load from VELM", then the next poll tick, which runs the read pass; returns the pass's
// virtual duration.
std::int64_t loadAndTick(MainWindowRig &rig, const MeterOutputProgrammesWindow *window)
{
    action(window, "LoadFromVELM")->trigger();
    rig.form->pollTick();
    return runCommand(rig.sim.clock, *window);
}

// A program connected to the meter, with its meter outputs window open.
struct ConnectedRig
{
    // Connects before opening, so the window starts with its commands enabled; used by tests that
    // do not take the fixture.
    ConnectedRig()
    {
        connectMeter(rig);
        rig.form->openMeterOutputs();
        window = rig.form->findChild<MeterOutputProgrammesWindow *>();
    }

    std::int64_t loadAndTick() { return ::loadAndTick(rig, window); }

    MainWindowRig rig;
    MeterOutputProgrammesWindow *window = nullptr;
};

class MeterOutputsWindow : public ::testing::Test
{
protected:
    // Members initialise in declaration order: the locale comes first, so the rig is built under
    // it, and rig must come before form, clock and table, which all refer to it.
    LocaleScope locale{QLocale::c()};
    MainWindowRig rig;
    MainWindow &form = *rig.form;
    VirtualClock &clock = rig.sim.clock;
    MeterOutputTable &table = form.meterOutputs();

    MeterOutputProgrammesWindow *openWindow()
    {
        form.openMeterOutputs();
        const QList<MeterOutputProgrammesWindow *> windows =
            form.findChildren<MeterOutputProgrammesWindow *>();
        return windows.isEmpty() ? nullptr : windows.last();
    }

    std::int64_t loadAndTick(const MeterOutputProgrammesWindow *window)
    {
        return ::loadAndTick(rig, window);
    }

    // Delivers deferred deletions at once, so the window is gone before the next step.
    void closeWindow(MeterOutputProgrammesWindow *window)
    {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(MeterOutputsWindow, load_readsAllSixAtTheNextTick_evenWhenTheWindowIsActivatedMeanwhile)
{
    connectMeter(rig);
    MeterOutputProgrammesWindow *window = openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(row(window, 1), Empty);
    // The name column is filled before any load, so names do not come from the meter.
    EXPECT_EQ(window->outputGrid()->text(2, MeterOutputProgrammesWindow::NameColumn), "Cooling");

    action(window, "LoadFromVELM")->trigger();
    EXPECT_TRUE(table.MeterOutputsReadPending());
    EXPECT_TRUE(form.poller().passPending());
    EXPECT_TRUE(form.progressWindow()->isVisible());
    // The send is disabled while the read is pending, but closing stays possible.
    EXPECT_FALSE(action(window, "SentToVELM")->isEnabled());
    EXPECT_TRUE(action(window, "FormClose")->isEnabled());

    // A click on the window while the read waits for its tick must not cancel it.
    window->showTable();
    // Without a tick, even 5 s of virtual time does not start the pass.
    clock.advance(5000);
    EXPECT_TRUE(table.MeterOutputsReadPending());
    EXPECT_TRUE(form.poller().passPending());

    rig.sim.meterPort->clearWrites();
    form.pollTick();
    // Each output: its request and the 21-byte answer on the line at 19200 baud (16 ms) and
    // the meter's 3 ms; before each request after the first, the line's 4 ms silent interval.
    EXPECT_EQ(runCommand(clock, *window), 6 * 19 + 5 * 4);

    const std::vector<QByteArray> requests = meterFrames(rig.sim, 8);
    ASSERT_EQ(requests.size(), 6u);
    // The first request is output 1's and the last output 6's, so the pass went through all six in
    // order.
    EXPECT_EQ(requests.front(), hex("02 03 00 DE 00 08 24 05"));
    EXPECT_EQ(requests.back(), hex("02 03 01 42 00 08 E5 D7"));
    EXPECT_EQ(row(window, 1), Lighting1);
    EXPECT_EQ(row(window, 2), Lighting2);
    for (int output = 3; output <= 6; ++output)
        EXPECT_EQ(row(window, output), AllDay) << output;

    EXPECT_FALSE(table.MeterOutputsReadPending());
    EXPECT_FALSE(form.poller().passPending());
    EXPECT_TRUE(form.poller().pollFlag());
    EXPECT_FALSE(form.progressWindow()->isVisible());
    EXPECT_TRUE(action(window, "SentToVELM")->isEnabled());
    EXPECT_TRUE(form.poller().pollTimerActive());

    // The records outlive the window: a window opened later shows them at once.
    closeWindow(window);
    EXPECT_EQ(row(openWindow(), 2), Lighting2);
}

// A load clicked during a poll cycle stays pending through the cycle's end, and only the next tick
// runs the pass.
TEST_F(MeterOutputsWindow, loadDuringAPollCycle_readsOnlyOnceTheCycleIsOver)
{
    connectMeter(rig);
    MeterOutputProgrammesWindow *window = openWindow();
    rig.sim.meterPort->clearWrites();
    form.poller().setPolling(true);
    form.pollTick();
    ASSERT_TRUE(form.poller().ticking());
    // Inside the cycle: the click, then a tick that must not start the pass.
    action(window, "LoadFromVELM")->trigger();
    form.pollTick();
    ASSERT_TRUE(clock.runUntil([&] { return !form.poller().ticking(); }));

    EXPECT_TRUE(table.MeterOutputsReadPending());
    // Frames were written during the cycle, but none of them is output 1's read request, so the
    // pass did not start inside the cycle.
    EXPECT_FALSE(meterFrames(rig.sim, 8).empty());
    for (const QByteArray &request : meterFrames(rig.sim, 8))
        EXPECT_NE(request, hex("02 03 00 DE 00 08 24 05"));

    form.pollTick();
    runCommand(clock, *window);
    EXPECT_FALSE(table.MeterOutputsReadPending());
    EXPECT_EQ(row(window, 1), Lighting1);
}

TEST_F(MeterOutputsWindow, closedWhileTheLoadWaitsForItsTick_givesTheCommandsBackToEveryWindow)
{
    connectMeter(rig);
    MeterOutputProgrammesWindow *loading = openWindow();
    action(loading, "LoadFromVELM")->trigger();
    MeterOutputProgrammesWindow *other = openWindow();
    const auto expectCommands = [](const MeterOutputProgrammesWindow *window, bool enabled) {
        for (const char *name : {"LoadFromVELM", "SentToVELM", "Reset"})
            EXPECT_EQ(action(window, name)->isEnabled(), enabled) << name;
    };
    // A pending load in one window disables the commands in every other window too, because they
    // share the table and the poller.
    expectCommands(other, false);

    closeWindow(loading);
    // Closing the loading window cancels the load before any request, and the other window gets
    // its commands back right away.
    EXPECT_FALSE(table.MeterOutputsReadPending());
    EXPECT_FALSE(form.poller().passPending());
    EXPECT_FALSE(form.poller().paused());
    expectCommands(other, true);

    closeWindow(other);
    MeterOutputProgrammesWindow *reopened = openWindow();
    expectCommands(reopened, true);
    rig.sim.meterPort->clearWrites();
    loadAndTick(reopened);
    EXPECT_EQ(meterFrames(rig.sim, 8).size(), 6u);
    EXPECT_EQ(row(reopened, 1), Lighting1);
    EXPECT_EQ(row(reopened, 6), AllDay);
    expectCommands(reopened, true);
    EXPECT_TRUE(rig.errors.isEmpty());
}

TEST(MeterOutputsReadPass, badReplies_leaveTheirRowsUnchanged)
{
    struct Case
    {
        const char *name;
        std::function<void(SimRig &)> spoil;
        bool rowChanges;
        // Only the silent-meter case pins the pass time; the other faults let each reply arrive,
        // so their timing is not checked.
        std::optional<std::int64_t> passMs;
    };
    const Case cases[] = {
        {"wrongChecksum", [](SimRig &sim) { sim.meterPort->faults().wrongCrc = SimFaults::Always; },
         false, std::nullopt},
        {"wrongByteCount",
         [](SimRig &sim) { sim.meterPort->faults().wrongByteCount = SimFaults::Always; }, false,
         std::nullopt},
        // Each output: five unanswered 2 s attempts; from the second output on, 2 s more for
        // the line to fall quiet before the first attempt. The first waits the line's 4 ms
        // silent interval after the load before.
        {"silentMeter", [](SimRig &sim) { sim.meterPort->faults().noAnswer = SimFaults::Always; },
         false, 4 + 6 * 5 * 2000 + 5 * 2000},
        {"output3AnswersForOutput2",
         [](SimRig &sim) {
             QByteArray record = sim.meter.outputRecord(2);
             // The first record byte is the output number, as in the round-trip cases, so output
             // 2's reply now carries number 3 and must be rejected.
             record[0] = 3;
             sim.meter.setOutputRecord(2, record);
         },
         false, std::nullopt},
        {"noiseBeforeTheReply",
         [](SimRig &sim) { sim.meterPort->faults().noise = SimFaults::Always; }, true,
         std::nullopt},
    };
    // Each case gets a fresh rig, so a fault set by one case cannot reach the next.
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        const LocaleScope locale(QLocale::c());
        ConnectedRig connected;
        SimRig &sim = connected.rig.sim;
        connected.loadAndTick();
        // The first load runs with no fault, so row 2 holds values that the spoiled second load
        // must leave in place.
        ASSERT_EQ(row(connected.window, 2), Lighting2);

        QByteArray changed = sim.meter.outputRecord(2);
        changed[8] = char(0xD2); // Value 1234
        changed[9] = 0x04;
        sim.meter.setOutputRecord(2, changed);
        // The fault is set only after the first load, so it affects only the second.
        item.spoil(sim);
        const std::int64_t passMs = connected.loadAndTick();

        // Cell 5 is the Value column; 1234 shows only if the changed record was accepted.
        EXPECT_EQ(row(connected.window, 2)[5], item.rowChanges ? "1234" : "0");
        const MeterOutputTable &table = connected.rig.form->meterOutputs();
        // After a rejected reply, the table's record 2 reads Number 0, while the grid still shows
        // the earlier cells.
        EXPECT_EQ(table.output(2).Number, item.rowChanges ? 2 : 0);
        EXPECT_EQ(row(connected.window, 1), Lighting1);
        if (item.passMs) {
            EXPECT_EQ(passMs, *item.passMs);
        }
        EXPECT_FALSE(table.MeterOutputsReadPending());
    }
}

// No connectMeter here: with no link, the load writes nothing, reports the reason, and leaves the
// reset cells in place.
TEST_F(MeterOutputsWindow, noLinkUp_readsNothingAndSaysSo_andTheRowsKeepTheirCells)
{
    MeterOutputProgrammesWindow *window = openWindow();
    action(window, "Reset")->trigger();
    EXPECT_FALSE(action(window, "SentToVELM")->isEnabled());
    EXPECT_FALSE(action(window, "LoadFromVELM")->isEnabled());
    EXPECT_EQ(table.output(1).Number, 1);
    window->showTable();

    // Zero virtual time, because no request is attempted.
    EXPECT_EQ(loadAndTick(window), 0);
    EXPECT_TRUE(rig.sim.meterPort->writes().empty());
    EXPECT_EQ(table.output(1).Number, 1);
    EXPECT_FALSE(table.MeterOutputsReadPending());
    EXPECT_EQ(row(window, 1), ResetOutput1);
    EXPECT_EQ(rig.errors, QStringList{"VELM is not connected: the request for the outputs' "
                                      "programmes was not sent. Connect to the VELM first."});
    EXPECT_FALSE(form.poller().polling());
    EXPECT_FALSE(form.progressWindow()->isVisible());
}

TEST_F(MeterOutputsWindow, overTheControllersLink_readsAllSix_andClosesTheConnection)
{
    form.connectToController();
    settle(rig);
    ASSERT_TRUE(rig.sim.lan->isConnected());
    MeterOutputProgrammesWindow *window = openWindow();

    const std::int64_t passMs = loadAndTick(window);
    // Each output: the controller's answer 3 ms after the request; before each request after
    // the first, the line's 4 ms silent interval. The connection closes with no wait.
    EXPECT_EQ(passMs, 6 * 3 + 5 * 4);
    EXPECT_EQ(row(window, 1), Lighting1);
    EXPECT_EQ(row(window, 6), AllDay);
    // The controller's connection opened for the pass is closed again once the pass ends.
    EXPECT_FALSE(rig.sim.lan->isConnected());
    EXPECT_FALSE(form.poller().polling());
}

TEST_F(MeterOutputsWindow, windowClosedDuringTheReadPass_keepsTheRecordsItDidNotRead)
{
    connectMeter(rig);
    QPointer<MeterOutputProgrammesWindow> window = openWindow();
    loadAndTick(window);
    // Output 3's value changes in the meter only after the first load, so a read of output 3 would
    // show up as a change in the table.
    QByteArray changed = rig.sim.meter.outputRecord(3);
    changed[8] = char(0xD2); // Value 1234
    changed[9] = 0x04;
    rig.sim.meter.setOutputRecord(3, changed);
    rig.sim.meterPort->clearWrites();

    action(window, "LoadFromVELM")->trigger();
    form.pollTick();
    // Closed while output 3's answer is on its way.
    ASSERT_TRUE(clock.runUntil([&] { return meterFrames(rig.sim, 8).size() == 3; }));
    closeWindow(window);

    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(meterFrames(rig.sim, 8).size(), 3u);
    EXPECT_EQ(table.output(3).Number, 3);
    // Value 0 shows that the table kept the first load's record for output 3; the reply in flight
    // was discarded.
    EXPECT_EQ(table.output(3).Value, 0);
    EXPECT_EQ(rig.errors, QStringList{"Outputs 3-6 were not read from VELM."});
    EXPECT_TRUE(form.poller().pollFlag());
    EXPECT_FALSE(form.progressWindow()->isVisible());
    // A later window shows the kept record, not the meter's changed one.
    EXPECT_EQ(row(openWindow(), 3), AllDay);
}

TEST_F(MeterOutputsWindow, resetThenSent_writesTheDefaultsOnBothLinks_andTheNextReadShowsThem)
{
    connectMeter(rig);
    // Both links are up, so the send writes each record to the meter port and the controller's
    // connection.
    form.connectToController();
    settle(rig);
    MeterOutputProgrammesWindow *window = openWindow();
    action(window, "Reset")->trigger();
    rig.sim.meterPort->clearWrites();
    rig.sim.lan->clearWrites();

    action(window, "SentToVELM")->trigger();
    runCommand(clock, *window);

    const QByteArray output4 =
        withCrc("02 10 01 1A 00 08 04 00 00 00 3B 17 07 01 00 00 00 00 00 00 00 00");
    EXPECT_EQ(meterFrames(rig.sim, 24).size(), 6u);
    // The fourth 24-byte frame is output 4's, matching the frame built with withCrc above.
    EXPECT_EQ(meterFrames(rig.sim, 24).at(3), output4);
    const auto &lanWrites = rig.sim.lan->writes();
    EXPECT_TRUE(std::any_of(lanWrites.begin(), lanWrites.end(),
                            [&](const SimWrite &write) { return write.bytes == output4; }));
    EXPECT_EQ(rig.sim.meter.outputRecord(1).toHex(' '),
              hex("01 00 00 00 3B 17 05 02 00 00 00 00 00 00 00 00").toHex(' '));
    EXPECT_FALSE(form.progressWindow()->isVisible());
    EXPECT_TRUE(action(window, "LoadFromVELM")->isEnabled());
    EXPECT_TRUE(form.poller().pollTimerActive());
    EXPECT_TRUE(rig.errors.isEmpty());

    loadAndTick(window);
    for (const int output : {1, 2, 3, 5, 6})
        EXPECT_EQ(row(window, output), AllDay) << output;
    EXPECT_EQ(row(window, 4), WaterSensor);
}

TEST_F(MeterOutputsWindow, afterReset_anActivationShowsOutput1sRecord_andALaterWindowTheSameRows)
{
    MeterOutputProgrammesWindow *window = openWindow();
    action(window, "Reset")->trigger();
    // Straight after Reset, row 1 shows times without seconds and the state Off; the activation
    // below redraws it as ResetOutput1.
    EXPECT_EQ(row(window, 1),
              QStringList({"0-All", "00:00", "23:59", "On - Turn On", "Off", "0", "0", "0"}));

    window->showTable();
    const auto expectRows = [](const MeterOutputProgrammesWindow *shown) {
        EXPECT_EQ(row(shown, 1), ResetOutput1);
        for (const int output : {2, 3, 5, 6})
            EXPECT_EQ(row(shown, output), AllDay) << output;
        EXPECT_EQ(row(shown, 4), WaterSensor);
    };
    expectRows(window);

    closeWindow(window);
    // A window opened later shows the same rows, so the reset values live in the table, not only
    // in the closed window's grid.
    expectRows(openWindow());
}

TEST_F(MeterOutputsWindow, whatTheUserTyped_outlastsAnActivation_untilTheNextLoad)
{
    connectMeter(rig);
    MeterOutputProgrammesWindow *window = openWindow();
    loadAndTick(window);
    // Grid row 1 is output 2; the typed value lives only in the cell until the next load.
    editCell<QLineEdit>(*window->outputGrid(), 1, MeterOutputProgrammesWindow::ValueColumn,
                        [](QLineEdit &edit) { edit.setText(QStringLiteral("1234")); });

    window->showTable();
    EXPECT_EQ(row(window, 2)[5], "1234");
    EXPECT_EQ(row(window, 1), Lighting1);

    loadAndTick(window);
    window->showTable();
    // The load replaces the typed 1234 with the meter's record.
    EXPECT_EQ(row(window, 2), Lighting2);
}

TEST(MeterOutputsTimes, timesNoEditorCanShow_showAsTheyAre_andGoBackUnchanged)
{
    const LocaleScope locale(QLocale::c());
    ConnectedRig connected;
    // Output 3 from 25:75 to 24:00; times travel minute first.
    connected.rig.sim.meter.setOutputRecord(3,
                                            hex("03 00 4B 19 00 18 05 01 00 00 00 00 00 00 00 00"));
    connected.loadAndTick();
    // Times that no time editor can show are kept as plain text, not clamped.
    EXPECT_EQ(row(connected.window, 3)[1], "25:75");
    EXPECT_EQ(row(connected.window, 3)[2], "24:00");
    connected.rig.sim.meterPort->clearWrites();

    action(connected.window, "SentToVELM")->trigger();
    // Each record (24 bytes) and its 8-byte echo on the line (17 ms) and the meter's 3 ms, each
    // after the line's 4 ms silent interval.
    EXPECT_EQ(runCommand(connected.rig.sim.clock, *connected.window), 6 * (4 + 20));

    const std::vector<QByteArray> frames = meterFrames(connected.rig.sim, 24);
    ASSERT_EQ(frames.size(), 6u);
    // In a 24-byte write frame the record starts at byte 6, so these six bytes must equal the ones
    // read for output 3.
    EXPECT_EQ(frames[2].mid(6, 6), hex("03 00 4B 19 00 18"));
    EXPECT_TRUE(connected.rig.errors.isEmpty()) << connected.rig.errors.join('\n').toStdString();
}

TEST(MeterOutputsSend, cellThatCannotBeConverted_stopsTheSendAtItsOutput)
{
    struct Case
    {
        const char *name;
        // Without Reset, a fresh window's empty cells fail already at output 1.
        bool reset;
        int output;
        int column;
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"freshWindow", false, 1, MeterOutputProgrammesWindow::DayColumn, "",
         "Output 1 was not sent: \"\" in the column \"Day of week\" is not an item of its list."},
        {"emptyTime", true, 3, MeterOutputProgrammesWindow::FromColumn, "",
         "Output 3 was not sent: \"\" in the column \"From\" is not a time of day."},
        {"valueBeyond16Bits", true, 5, MeterOutputProgrammesWindow::ValueColumn, "70000",
         "Output 5 was not sent: \"70000\" in the column \"Value\" is not a whole number from 0 "
         "to 65535."},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        ConnectedRig connected;
        MeterOutputProgrammesWindow *window = connected.window;
        if (item.reset)
            action(window, "Reset")->trigger();
        // setText bypasses the cell editors, so text that no editor would accept can reach the
        // send.
        window->outputGrid()->setText(item.output - 1, item.column, QLatin1StringView(item.text));
        connected.rig.sim.meterPort->clearWrites();

        action(window, "SentToVELM")->trigger();
        runCommand(connected.rig.sim.clock, *window);

        EXPECT_EQ(connected.rig.errors, QStringList({QLatin1StringView(item.message)}));
        // The outputs before the bad one are still written, so the count is output − 1, and 0 for
        // output 1.
        EXPECT_EQ(meterFrames(connected.rig.sim, 24).size(), std::size_t(item.output - 1));
        EXPECT_FALSE(connected.rig.form->progressWindow()->isVisible());
        // After the stop, the commands and the poll timer are given back, just as after a send
        // that completes.
        EXPECT_TRUE(action(window, "SentToVELM")->isEnabled());
        EXPECT_TRUE(action(window, "Reset")->isEnabled());
        EXPECT_TRUE(connected.rig.form->poller().pollTimerActive());
    }
}

} // namespace
