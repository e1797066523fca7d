/*
 * Drives the outputs window against a simulated controller on the LAN, clicking its actions by
 * object name and running the simulated clock until each command ends. Loading reads all eight
 * programmes with one request, outputs 7 to 14 going into rows 0 to 7. Sending writes one frame
 * per output and waits for each echo before the next, and Reset fills every row with defaults. The
 * tests cover cells that cannot be converted, codes and times the editors cannot show, a dropped
 * link, bad or missing replies and the window closing mid-command. In each case they check the
 * error texts, the frames written, and that actions, progress and polling are restored.
 */
#include "badreplies.h"
#include "bytes.h"
#include "controlleroutputswindow.h"
#include "programmegrid.h"
#include "runtask.h"
#include "simrig.h"
#include "windowcommands.h"
#include "windowrig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <QProgressBar>

namespace {

// Grid column indices used by the tests; columns 0 and 1 hold the output number and its name.
enum Column { Day = 2, From = 3, To = 4, Parameter = 5, State = 6, Value = 7, Bright = 10 };

// The controller's record of output n as its outputs block holds it.
QByteArray storedRecord(const SimController &controller, int n)
{
    // The outputs block starts at register 6200 with 10 registers per output, so output 9 is read
    // at 6220. A failed read gives an empty array.
    return controller.read(std::uint16_t(6200 + 10 * (n - 7)), 10).value_or(QByteArray());
}

class ControllerOutputsWindowTest : public ::testing::Test
{
protected:
    // Every test starts with the LAN link up; a failed connect ends the test here.
    void SetUp() override { ASSERT_TRUE(connectLan(rig)); }

    ProgrammeGrid &grid() const { return *window->outputGrid(); }
    // Clicks `action` and runs the command it starts to its end.
    void trigger(const char *action) const
    {
        start(action);
        ASSERT_TRUE(finishCommand(sim.clock, *window)) << action;
    }
    // Triggers the action without running its command, so a test can act while the command still
    // waits for a reply.
    void start(const char *action) const
    {
        auto *found = window->findChild<QAction *>(QLatin1StringView(action));
        ASSERT_NE(found, nullptr) << action;
        found->trigger();
    }
    QStringList row(int r) const
    {
        QStringList texts;
        for (int column = 0; column < grid().columnCount(); ++column)
            texts.append(grid().text(r, column));
        return texts;
    }
    std::vector<QByteArray> written() const
    {
        // Collects the bytes of every frame the simulated LAN recorded; clearWrites empties that
        // record.
        std::vector<QByteArray> frames;
        for (const SimWrite &write : sim.lan->writes())
            frames.push_back(write.bytes);
        return frames;
    }
    // True only if none of the window's actions is disabled, since a finished command must leave
    // every action enabled again.
    bool actionsEnabled() const
    {
        for (QAction *action : window->findChildren<QAction *>()) {
            if (!action->isEnabled())
                return false;
        }
        return true;
    }

    WindowRig rig;
    SimRig &sim = rig.sim;
    // The QPointer turns null once the window is deleted, which the close tests rely on; the main
    // window is its Qt parent.
    QPointer<ControllerOutputsWindow> window =
        new ControllerOutputsWindow(rig.context(), &rig.mainWindow);
};

TEST_F(ControllerOutputsWindowTest, load_showsTheEightProgrammes)
{
    EXPECT_EQ(grid().text(0, 0), "7");
    EXPECT_EQ(grid().text(7, 1), "Pump 4");
    EXPECT_TRUE(grid().text(0, Day).isEmpty()) << "a new window holds no programme";
    // Records the simulated time of the click to measure how long the load takes.
    const std::int64_t clicked = sim.clock.elapsedMs();

    trigger("LoadFromDOVIK");

    // The load ends with the controller's answer.
    EXPECT_EQ(sim.clock.elapsedMs() - clicked, simwire::TcpReplyMs);

    EXPECT_EQ(grid().text(0, Day), "0-All");
    EXPECT_EQ(grid().time(0, From), QTime(7, 0));
    EXPECT_EQ(grid().time(0, To), QTime(21, 0));
    EXPECT_EQ(grid().text(0, Parameter), "On - Turn On");
    EXPECT_EQ(grid().text(0, State), "On");
    // From the Value column on, row 0 holds the seven numeric fields of output 7.
    EXPECT_EQ(row(0).mid(Value), (QStringList{"0", "0", "0", "80", "30", "20", "30"}));
    EXPECT_EQ(grid().time(7, To), QTime(23, 59));
    EXPECT_EQ(grid().text(7, State), "Off");
    EXPECT_EQ(rig.progress.statusText(), "Read: Output 14");
    EXPECT_FALSE(rig.progress.isVisible());
    EXPECT_TRUE(actionsEnabled());
    // The single request reads 0x50 = 80 registers from 0x1838 = 6200, ten for each of the eight
    // outputs.
    EXPECT_EQ(written(), std::vector<QByteArray>{hex("03 03 18 38 00 50 C3 79")});
}

TEST_F(ControllerOutputsWindowTest, editedProgramme_reachesTheController_andLoadsBack)
{
    trigger("LoadFromDOVIK");
    // Row 2 is output 9.
    grid().setText(2, Day, QStringLiteral("17-Mon/Sun"));
    grid().setTime(2, From, QTime(6, 30));
    grid().setText(2, Parameter, QStringLiteral("T - Temperature"));
    grid().setText(2, Value, QStringLiteral("400"));
    grid().setText(2, Bright, QStringLiteral("255"));
    // Drops the load's request so that only the eight write frames remain.
    sim.lan->clearWrites();

    trigger("SentToDOVIK");

    const std::vector<QByteArray> frames = written();
    ASSERT_EQ(frames.size(), 8u);
    // Register 0x0DD4 belongs to output 9. Day 17 is 11, 6:30 is 1E 06 and 23:00 is 00 17 (minute
    // first), 400 is 90 01 (low byte first) and brightness 255 is FF.
    EXPECT_EQ(frames[2], withCrc("03 10 0D D4 00 0A 09 11 1E 06 00 17 01 01 90 01 00 00 00 00 "
                                 "1E 1E FF 14"));
    // The controller keeps the 18 written bytes followed by two zero bytes in its 20-byte record.
    EXPECT_EQ(storedRecord(sim.controller, 9),
              hex("09 11 1E 06 00 17 01 01 90 01 00 00 00 00 1E 1E FF 14 00 00"));
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
    // The bar ends on 7 after the eighth output.
    EXPECT_EQ(rig.progress.progressBar()->value(), 7);

    // A second window, parented to the main window, loads through loadOutputs directly to show the
    // programme was stored on the controller.
    auto *reopened = new ControllerOutputsWindow(rig.context(), &rig.mainWindow);
    reopened->loadOutputs();
    ASSERT_TRUE(finishCommand(sim.clock, *reopened));
    EXPECT_EQ(reopened->outputGrid()->text(2, Day), "17-Mon/Sun");
    EXPECT_EQ(reopened->outputGrid()->time(2, From), QTime(6, 30));
    EXPECT_EQ(reopened->outputGrid()->text(2, Value), "400");
}

TEST_F(ControllerOutputsWindowTest, resetThenWrite_sendsTheDefaultsForEveryOutput)
{
    // Reset gives every row convertible defaults, so all eight frames go out.
    trigger("Reset");
    trigger("SentToDOVIK");

    const std::vector<QByteArray> frames = written();
    ASSERT_EQ(frames.size(), 8u);
    for (int n = 7; n <= 14; ++n) {
        // Skipping the 6-byte header leaves the record bytes: the output, day 0, from 00:00, to
        // 23:59, parameter 5, state 2 and zeros.
        EXPECT_EQ(frames[std::size_t(n - 7)].mid(6, 18),
                  char(n) + hex("00 00 00 3B 17 05 02") + QByteArray(10, '\0'))
            << n;
        // Reads the stored record from its second byte, skipping the output number, to show the
        // defaults landed for every output.
        EXPECT_EQ(storedRecord(sim.controller, n).mid(1, 7), hex("00 00 00 3B 17 05 02")) << n;
    }
    EXPECT_TRUE(rig.errors.isEmpty());
    // Each frame follows the echo of the one before after the line's silent interval.
    for (std::size_t i = 1; i < sim.lan->writes().size(); ++i) {
        EXPECT_EQ(sim.lan->writes()[i].timeMs - sim.lan->writes()[i - 1].timeMs,
                  simwire::TcpReplyMs + RtuSilentInterval)
            << i;
    }
}

TEST_F(ControllerOutputsWindowTest, cellThatCannotBeConverted_stopsTheWriteAtItsOutput)
{
    // A new window's rows are empty, so output 7's Day cell fails first and nothing is written.
    trigger("SentToDOVIK");
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].startsWith("Output 7: \"\" in the column \"Day of week\""))
        << rig.errors[0].toStdString();
    EXPECT_TRUE(written().empty());

    trigger("Reset");
    // Row 3 is output 10, so outputs 7 to 9 go out before its To cell fails, hence three writes.
    grid().setText(3, To, QStringLiteral("25:00"));
    rig.errors.clear();
    trigger("SentToDOVIK");
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].startsWith("Output 10: \"25:00\" in the column \"To\""))
        << rig.errors[0].toStdString();
    EXPECT_EQ(written().size(), 3u);
    EXPECT_FALSE(rig.progress.isVisible());
    EXPECT_TRUE(actionsEnabled());
}

TEST_F(ControllerOutputsWindowTest, codesOutsideTheLists_showAsNumbers_andGoBackUnchanged)
{
    // Writes a record for output 8 straight over the link: day 0x5A = 90, 8:00 to 9:00, parameter
    // 0 and state 3, codes outside the grid's lists.
    EXPECT_TRUE(runTask(
        sim.clock,
        sim.link->take()->exchange(
            Route::ControllerLan,
            withCrc("03 10 0D C0 00 0A 08 5A 00 08 00 09 00 03 00 00 00 00 00 00 00 00 00 00"),
            Expect::echo(0x10, 0x0A), policy::ControllerOutputWrite)));
    trigger("LoadFromDOVIK");
    EXPECT_EQ(grid().text(1, Day), "90");
    EXPECT_EQ(grid().text(1, Parameter), "0");
    EXPECT_EQ(grid().text(1, State), "3");
    sim.lan->clearWrites();

    trigger("SentToDOVIK");

    ASSERT_EQ(written().size(), 8u);
    // The record bytes after the header go back exactly as they were loaded.
    EXPECT_EQ(written()[1].mid(6, 8), hex("08 5A 00 08 00 09 00 03"));
}

TEST_F(ControllerOutputsWindowTest, timesNoEditorCanShow_showAsTheyAre_andGoBackUnchanged)
{
    // Output 8 from 25:75 to 24:00, output 9 from 24:00 to 7:99; times travel minute first.
    for (const char *record :
         {"03 10 0D C0 00 0A 08 00 4B 19 00 18 05 02 00 00 00 00 00 00 00 00 00 00",
          "03 10 0D D4 00 0A 09 00 00 18 63 07 05 02 00 00 00 00 00 00 00 00 00 00"}) {
        ASSERT_TRUE(
            runTask(sim.clock, sim.link->take()->exchange(Route::ControllerLan, withCrc(record),
                                                          Expect::echo(0x10, 0x0A),
                                                          policy::ControllerOutputWrite)));
    }
    trigger("LoadFromDOVIK");
    EXPECT_EQ(grid().text(1, From), "25:75");
    EXPECT_EQ(grid().text(1, To), "24:00");
    EXPECT_EQ(grid().text(2, To), "07:99");
    // A time no editor can show is kept as text and not marked as a problem.
    EXPECT_TRUE(grid().cellProblem(1, From).isEmpty());
    // The user changes one of them; the others are not touched.
    grid().setTime(2, From, QTime(6, 30));
    sim.lan->clearWrites();

    trigger("SentToDOVIK");

    ASSERT_EQ(written().size(), 8u);
    EXPECT_EQ(written()[1].mid(6, 6), hex("08 00 4B 19 00 18"));
    // Only output 9's From changed, to 6:30 (1E 06); its To stays 63 07, which is 7:99.
    EXPECT_EQ(written()[2].mid(6, 6), hex("09 00 1E 06 63 07"));
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
}

TEST_F(ControllerOutputsWindowTest, linkDown_writeSendsNothing_andSaysSo)
{
    // With the link down, Reset still fills the grid locally, and the write is then refused
    // without a frame.
    sim.lan->disconnectFromHost();
    trigger("Reset");

    trigger("SentToDOVIK");

    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].contains("not connected"));
    EXPECT_TRUE(sim.lan->writes().empty());
    EXPECT_FALSE(rig.progress.isVisible());
    EXPECT_TRUE(actionsEnabled());
}

TEST_F(ControllerOutputsWindowTest, badReplies_changeNoRow_sayNoAnswerCame_andTheNextLoadWorks)
{
    // Each bad reply is armed on a fresh link after Reset sets a known row, so the failed load can
    // be shown to leave that row as it was.
    for (const auto &[name, arm] : badReplies) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(connectLan(rig));
        trigger("Reset");
        const QStringList before = row(0);
        rig.errors.clear();
        // Clears faults left from the previous case before arming this one.
        sim.lan->faults() = {};
        arm(sim.lan->faults());

        trigger("LoadFromDOVIK");

        EXPECT_EQ(row(0), before);
        EXPECT_TRUE(actionsEnabled());
        EXPECT_EQ(rig.errors,
                  QStringList{"DOVIK did not answer: the outputs' programme was not loaded."});
        sim.lan->faults() = {};
        ASSERT_TRUE(connectLan(rig));
        // With the faults cleared the load works, and no new error joins the one above.
        trigger("LoadFromDOVIK");
        EXPECT_EQ(grid().time(0, From), QTime(7, 0));
        EXPECT_EQ(rig.errors.size(), 1);
    }
}

TEST_F(ControllerOutputsWindowTest, noiseBeforeTheReply_isSkipped)
{
    ASSERT_TRUE(connectLan(rig));
    // The simulated link sends noise ahead of every reply.
    sim.lan->faults().noise = SimFaults::Always;

    trigger("LoadFromDOVIK");

    EXPECT_EQ(grid().time(0, From), QTime(7, 0));
    EXPECT_TRUE(rig.errors.isEmpty());
}

TEST_F(ControllerOutputsWindowTest, outputsTheControllerDoesNotConfirm_areListedAfterTheWrite)
{
    struct Case
    {
        const char *name;
        std::function<void(SimFaults &)> arm;
        std::size_t writes;
        QStringList errors;
    };
    const QString all = "DOVIK did not confirm the programme of output(s) 7, 8, 9, 10, 11, 12, "
                        "13, 14.";
    // Writes per case: two wrong echoes add two retries to the eight frames. An exception every
    // time gives five attempts for each output, 40 in all. Silence gives one frame per output, and
    // a dropped link stops after the first frame.
    const Case cases[] = {
        {"wrong echo twice, then the echo", [](SimFaults &f) { f.wrongFunction = 2; }, 10, {}},
        {"always an exception", [](SimFaults &f) { f.exception = SimFaults::Always; }, 40, {all}},
        {"silent", [](SimFaults &f) { f.noAnswer = SimFaults::Always; }, 8, {all}},
        // Only the output whose frame went out is unconfirmed; the rest were never sent.
        {"connection dropped",
         [](SimFaults &f) { f.dropConnection = 1; },
         1,
         {"DOVIK did not confirm the programme of output(s) 7.\nThe link to DOVIK was lost: "
          "output(s) 8, 9, 10, 11, 12, 13, 14 were not sent."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(connectLan(rig));
        // Reset makes every row convertible, so all failures come from the link.
        trigger("Reset");
        sim.lan->clearWrites();
        rig.errors.clear();
        sim.lan->faults() = {};
        c.arm(sim.lan->faults());

        trigger("SentToDOVIK");

        EXPECT_EQ(written().size(), c.writes);
        EXPECT_EQ(rig.errors, c.errors);
        EXPECT_FALSE(rig.progress.isVisible());
    }
}

TEST_F(ControllerOutputsWindowTest, windowClosedWhileAWriteWaits_isFreed_andPollingResumes)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    trigger("Reset");
    // No reply ever comes, so the write hangs on output 7's frame.
    sim.lan->faults().noAnswer = SimFaults::Always;

    start("SentToDOVIK");
    // 3000 ms pass without the echo while the window is still open.
    sim.clock.advance(3000);
    // Closing ends the write: output 7 is reported unconfirmed, 8 to 14 unsent, and polling
    // restarts.
    window->close();

    EXPECT_EQ(written().size(), 1u);
    EXPECT_EQ(rig.errors, QStringList{"DOVIK did not confirm the programme of output(s) 7.\n"
                                      "Outputs 8-14 were not sent to DOVIK."});
    EXPECT_TRUE(rig.pollingRuns());
    EXPECT_TRUE(rig.poller.refreshing());
    EXPECT_FALSE(rig.progress.isVisible());
    // Runs the deferred deletion that WA_DeleteOnClose requested, after which the QPointer is
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(ControllerOutputsWindowTest, close_resumesPollingOnlyWhileTheLinkIsUp)
{
    auto *other = new ControllerOutputsWindow(rig.context(), &rig.mainWindow);
    // With the link down, closing this second window leaves the poller stopped.
    sim.lan->disconnectFromHost();
    other->closeWindow();
    EXPECT_FALSE(rig.poller.polling());

    ASSERT_TRUE(connectLan(rig));
    // With the link up, closing the fixture's window restarts polling and a refresh.
    window->closeWindow();
    EXPECT_TRUE(rig.pollingRuns());
    EXPECT_TRUE(rig.poller.refreshing());
}

} // namespace
