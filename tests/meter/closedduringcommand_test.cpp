/*
 * Checks that closing a meter window while its command is under way frees the link and the poller,
 * tells the user in the main window what was left undone, and lets the command run again. Each
 * ClosedCommand row describes one command: how to open its window, how to start it, how many
 * requests it writes, and the message expected for each point at which it is closed. The first
 * test closes the window at every point, from before the first request up to the wait for the last
 * reply. The second test closes it while a frame waits for a quiet line after unanswered requests.
 */
#include "meterrig.h"

#include "bytes.h"
#include "localescope.h"
#include "meteroutputswindow.h"
#include "meteroutputtable.h"
#include "metersettingswindow.h"
#include "progressinfo.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// A command of a meter window, and what closing its window tells the user.
struct ClosedCommand
{
    // Labels the case in the SCOPED_TRACE of each failure.
    const char *name;
    // Opens the window.
    std::function<QWidget *(MainWindow &)> open;
    // The clicks that start the command.
    std::function<void(QWidget &)> start;
    // The window's commands, enabled again in a window opened after the close.
    std::vector<const char *> commands;
    // The requests the command writes to the meter when it runs to its end.
    std::size_t requests;
    // The lines the main window shows once the window was closed while the command waited for
    // the reply to request `written`; 0: while it waited for the link or for its poll tick.
    std::function<QStringList(std::size_t written)> message;
    // What the command leaves when it runs to its end.
    std::function<void(MainWindowRig &)> expectDone;
};

// Runs the MainWindow member that opens the window, then returns the last child of that type,
// taken here as the one just opened. Returns nullptr if none exists, which the callers assert
// against.
template<typename Window> QWidget *openWindow(MainWindow &form, void (MainWindow::*execute)())
{
    (form.*execute)();
    const QList<Window *> windows = form.findChildren<Window *>();
    return windows.isEmpty() ? nullptr : windows.last();
}

// Request `written` went out, but its reply never came, so that output counts as not read along
// with all after it. For example, written 3 gives "Outputs 3-6 were not read from VELM."; 0 gives
// no line, because nothing was written yet.
QStringList outputsNotRead(std::size_t written)
{
    if (written == 0)
        return {};
    if (written == 6)
        return {QStringLiteral("Output 6 was not read from VELM.")};
    return {QStringLiteral("Outputs %1-6 were not read from VELM.").arg(written)};
}

// The output whose echo was awaited is unconfirmed; those after it were not sent.
QStringList outputsNotSent(std::size_t written)
{
    if (written == 0)
        return {};
    QStringList texts = {
        QStringLiteral("VELM did not confirm the programme of output(s) %1.").arg(written)};
    // Worked cases: written 2 gives the unconfirmed line for output 2 and then "Outputs 3-6 were
    // not sent"; 5 adds the single-output line for 6; 6 leaves only the unconfirmed line, since
    // nothing remains unsent.
    if (written == 5)
        texts.append(QStringLiteral("Output 6 was not sent to VELM."));
    else if (written < 5)
        texts.append(QStringLiteral("Outputs %1-6 were not sent to VELM.").arg(written + 1));
    return texts;
}

// Commands with a single message report it only once a request went out; closing while the command
// still waits for the link says nothing.
QStringList whenWritten(std::size_t written, const QString &text)
{
    return written == 0 ? QStringList() : QStringList{text};
}

TEST(MeterWindowClosedDuringItsCommand, givesEverythingBack_saysWhatWasNotDone_andRunsAgain)
{
    // The requests counts (6, 6, 10, 1) set how many close points each command is tried at: one
    // per request plus the wait before the first.
    const ClosedCommand commands[] = {
        {"outputsLoad",
         [](MainWindow &form) {
             return openWindow<MeterOutputProgrammesWindow>(form, &MainWindow::openMeterOutputs);
         },
         [](QWidget &window) { trigger(window, "LoadFromVELM"); },
         {"LoadFromVELM", "SentToVELM", "Reset"},
         6,
         outputsNotRead,
         [](MainWindowRig &rig) {
             for (int n = 1; n <= MeterOutputCount; ++n)
                 EXPECT_EQ(rig.form->meterOutputs().output(n).Number, n) << n;
         }},
        {"outputsSend",
         [](MainWindow &form) {
             return openWindow<MeterOutputProgrammesWindow>(form, &MainWindow::openMeterOutputs);
         },
         [](QWidget &window) {
             // Reset first fills every cell with a value that converts; a fresh window's empty Day
             // cell would stop the send at output 1.
             trigger(window, "Reset");
             trigger(window, "SentToVELM");
         },
         {"LoadFromVELM", "SentToVELM", "Reset"},
         6,
         outputsNotSent,
         [](MainWindowRig &rig) {
             // Only output 6's record is checked, because it is the last one written, so it proves
             // the send ran to its end.
             EXPECT_EQ(rig.sim.meter.outputRecord(6),
                       hex("06 00 00 00 3B 17 05 02 00 00 00 00 00 00 00 00"));
         }},
        {"settingsLoad",
         [](MainWindow &form) {
             return openWindow<MeterParametersWindow>(form, &MainWindow::openMeterSettings);
         },
         [](QWidget &window) { trigger(window, "LoadFromVELM"); },
         {"LoadFromVELM", "SentDateToVELM", "SentTimeToVELM", "CornerButton5"},
         10,
         [](std::size_t written) {
             return whenWritten(written, QStringLiteral("Nothing was loaded from VELM."));
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(rig.form->findChild<MeterParametersWindow *>()->dateEdit()->date(),
                       rig.sim.meter.clock().date());
         }},
        {"date",
         [](MainWindow &form) {
             return openWindow<MeterParametersWindow>(form, &MainWindow::openMeterSettings);
         },
         [](QWidget &window) { trigger(window, "SentDateToVELM"); },
         {"LoadFromVELM", "SentDateToVELM", "SentTimeToVELM", "CornerButton5"},
         1,
         [](std::size_t written) {
             return whenWritten(written, QStringLiteral("The VELM did not confirm the date."));
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(rig.sim.meter.clock().date(), QDate(2014, 8, 26));
         }},
    };
    // Holds the C locale for the whole loop, so the texts and dates the windows format match the
    // literals here.
    const LocaleScope locale(QLocale::c());
    for (const ClosedCommand &item : commands) {
        // Runs up to and including `requests`; at that value the window closes while the last
        // reply is still awaited.
        for (std::size_t written = 0; written <= item.requests; ++written) {
            SCOPED_TRACE(testing::Message()
                         << item.name << " closed after " << written << " request(s)");
            MainWindowRig rig;
            connectMeter(rig);
            MainWindow &form = *rig.form;
            VirtualClock &clock = rig.sim.clock;
            Poller &poller = form.poller();
            QPointer<QWidget> window = item.open(form);
            ASSERT_NE(window, nullptr);
            // With a poll cycle running, the command cannot take the link, so the close falls in
            // the "waiting" case that message(0) describes.
            if (written == 0) {
                // A poll cycle holds the link: the command waits for it, or for the tick after.
                poller.setPolling(true);
                poller.pollTick();
                ASSERT_TRUE(poller.ticking());
            }
            // Clears the writes so that the counts below cover only the command's own requests.
            rig.sim.meterPort->clearWrites();
            item.start(*window);
            // The read pass starts at the tick; the other commands are under way already.
            poller.pollTick();
            if (written == 0) {
                EXPECT_TRUE(window->findChild<CommandRunner *>()->waiting());
            } else {
                // Stops the virtual clock as soon as request `written` is on the port, so the
                // close comes before its reply is handled.
                ASSERT_TRUE(
                    clock.runUntil([&] { return rig.sim.meterPort->writes().size() == written; }));
            }

            window->close();
            // Delivers the pending deferred deletions now, so the closed window is destroyed
            // before the QPointer check that follows.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull());
            if (written > 0) {
                // The count must not grow after the close: no request of the cancelled command
                // goes out later.
                EXPECT_EQ(rig.sim.meterPort->writes().size(), written);
            }
            // Lets any poll cycle started at the tick finish, so the checks below see the state
            // once the close has fully settled.
            ASSERT_TRUE(clock.runUntil([&] { return !poller.ticking(); }));
            EXPECT_FALSE(form.link().busy());
            EXPECT_FALSE(poller.paused());
            EXPECT_FALSE(poller.passPending());
            EXPECT_FALSE(form.meterOutputs().MeterOutputsReadPending());
            EXPECT_FALSE(form.progressWindow()->isVisible());
            const QStringList lines = item.message(written);
            // All the lines of one close arrive as a single error entry joined by newlines, or no
            // entry at all when message() is empty.
            EXPECT_EQ(rig.errors, lines.isEmpty() ? QStringList() : QStringList{lines.join(u'\n')});

            // The second half proves that nothing is stuck: a reopened window has its commands
            // enabled and completes a full run with no error.
            rig.errors.clear();
            QWidget *reopened = item.open(form);
            for (const char *command : item.commands)
                EXPECT_TRUE(child<QObject>(*reopened, command)->property("enabled").toBool())
                    << command;
            rig.sim.meterPort->clearWrites();
            item.start(*reopened);
            poller.pollTick();
            runCommand(clock, *reopened);
            // A full run writes exactly `requests` frames, the same count the loop used as its
            // last close point.
            EXPECT_EQ(rig.sim.meterPort->writes().size(), item.requests);
            EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
            item.expectDone(rig);
        }
    }
}

TEST(MeterWindowClosedDuringItsCommand, whileTheLineFallsQuietBeforeAFrame_countsThatFrameNotSent)
{
    struct Case
    {
        const char *name;
        std::function<QWidget *(MainWindow &)> open;
        // Starts the command once five requests went unanswered, or as the fifth goes out.
        std::function<void(QWidget &, VirtualClock &)> start;
        QStringList errors;
    };
    const Case cases[] = {
        {"date",
         [](MainWindow &form) {
             return openWindow<MeterParametersWindow>(form, &MainWindow::openMeterSettings);
         },
         [](QWidget &window, VirtualClock &clock) {
             // With noAnswer set, the time command runs to its end after five unanswered requests,
             // so the date command starts with five writes already counted.
             trigger(window, "SentTimeToVELM");
             runCommand(clock, window);
             trigger(window, "SentDateToVELM");
         },
         {"The VELM did not confirm the time.", "The date was not sent to VELM."}},
        {"outputs",
         [](MainWindow &form) {
             return openWindow<MeterOutputProgrammesWindow>(form, &MainWindow::openMeterOutputs);
         },
         [](QWidget &window, VirtualClock &) {
             trigger(window, "Reset");
             trigger(window, "SentToVELM");
         },
         {"VELM did not confirm the programme of output(s) 1.\nOutputs 2-6 were not sent to "
          "VELM."}},
    };
    const LocaleScope locale(QLocale::c());
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        MainWindowRig rig;
        connectMeter(rig);
        QPointer<QWidget> window = item.open(*rig.form);
        // Set before the start, so that every request of the case goes unanswered.
        rig.sim.meterPort->faults().noAnswer = SimFaults::Always;
        rig.sim.meterPort->clearWrites();
        item.start(*window, rig.sim.clock);
        ASSERT_TRUE(
            rig.sim.clock.runUntil([&] { return rig.sim.meterPort->writes().size() == 5; }));
        // The fifth request's wait (0.5 s) is over; the next frame waits 2 s for a quiet line.
        rig.sim.clock.advance(1000);
        window->close();

        // Still five: the frame that was waiting for the quiet line was dropped, not sent after
        // the close.
        EXPECT_EQ(rig.sim.meterPort->writes().size(), 5u);
        EXPECT_FALSE(rig.form->link().busy());
        // The frame that never left is reported as not sent, after the message for the unconfirmed
        // request before it.
        EXPECT_EQ(rig.errors, item.errors);
    }
}

} // namespace
