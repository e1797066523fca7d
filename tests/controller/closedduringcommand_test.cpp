/*
 * For each command of the controller windows, the test opens the window in a fresh WindowRig and
 * runs the command under virtual time. It stops after 0, 1, 2… steps and closes the window
 * mid-command. It then checks that the runner, link, poller, progress display and actions are all
 * released, and that the report names exactly what was not sent or loaded. After that it shows the
 * window again, reruns the command from clean write logs, expects the full frame count with no
 * errors, and closes the window with Escape. The steps grow until the command finishes within
 * them, and at the end the closes must have come after every frame count from 1 to `frames`.
 */
#include "controlleroutputswindow.h"
#include "controllersettingswindow.h"
#include "networkwindow.h"
#include "simrig.h"
#include "windowcommands.h"
#include "windowrig.h"

#include <gtest/gtest.h>

#include <functional>
#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <set>

namespace {

// A command of a controller window, closed by the table below.
struct CommandCase
{
    const char *name;
    // Makes the window, ready for the command.
    std::function<QWidget *(WindowRig &)> open;
    const char *action;
    // The frames the whole command writes.
    int frames;
    // What the report says was not sent once `written` frames had gone out; empty when
    // nothing was left.
    std::function<QString(int written)> notSent;
};

// Counts frames on both the LAN and the USB side, so one count serves the network window over TCP
// and over USB.
int framesWritten(const SimRig &sim)
{
    return int(sim.lan->writes().size() + sim.usbPort->writes().size());
}

void trigger(const QWidget &window, const char *action)
{
    // Actions are found by object name, and a missing one fails the test here.
    auto *found = window.findChild<QAction *>(QLatin1StringView(action));
    ASSERT_NE(found, nullptr) << action;
    found->trigger();
}

// Returns false on the first disabled action; after a close, every action must be usable again.
bool actionsEnabled(const QWidget &window)
{
    for (const QAction *action : window.findChildren<QAction *>()) {
        if (!action->isEnabled())
            return false;
    }
    return true;
}

void pressEscape(QWidget &window)
{
    // sendEvent delivers the key at once, so the window's visibility can be checked straight
    // after.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &escape);
}

QWidget *outputsWindow(WindowRig &rig)
{
    rig.connectLan();
    return new ControllerOutputsWindow(rig.context(), &rig.mainWindow);
}

QWidget *outputsWindowAfterReset(WindowRig &rig)
{
    QWidget *window = outputsWindow(rig);
    trigger(*window, "Reset");
    return window;
}

QWidget *settingsWindow(WindowRig &rig)
{
    rig.connectLan();
    return new ControllerSettingsWindow(rig.context(), &rig.mainWindow);
}

QWidget *networkWindowOverTcp(WindowRig &rig)
{
    rig.connectLan();
    auto *window = new NetworkWindow(rig.context(), &rig.mainWindow);
    window->showStoredSettings();
    return window;
}

// No LAN connection is made; checking the "USBPort" button sends the command over the USB port.
QWidget *networkWindowOverUsb(WindowRig &rig)
{
    auto *window = new NetworkWindow(rig.context(), &rig.mainWindow);
    window->showStoredSettings();
    window->findChild<QAbstractButton *>(QStringLiteral("USBPort"))->setChecked(true);
    return window;
}

QString outputsNotSent(int written)
{
    // The send writes 8 frames and its report starts at output 7 + written. Traced: written 1
    // gives "Outputs 8-14", written 7 gives the single "Output 14", and written 8 leaves nothing.
    constexpr int last = 14;
    const int first = 7 + written;
    if (first > last)
        return {};
    if (first == last)
        return QStringLiteral("Output 14 was not sent to DOVIK.");
    return QStringLiteral("Outputs %1-%2 were not sent to DOVIK.").arg(first).arg(last);
}

// The frames go out in this list's order, so the ones not yet written are the tail from `written`
// on, joined with commas; written 4 or more leaves nothing.
QString networkNotSent(int written)
{
    const QStringList frames = {QStringLiteral("WiFi name"), QStringLiteral("WiFi key"),
                                QStringLiteral("WiFi addresses"),
                                QStringLiteral("wired addresses")};
    if (written >= frames.size())
        return {};
    return QStringLiteral("The window was closed; not sent to DOVIK: %1.")
        .arg(frames.mid(written).join(QStringLiteral(", ")));
}

// The frame goes out at the click; a close after it leaves nothing unsent.
QString nothingLeft(int)
{
    return {};
}

// Closes the window of each command after each step of virtual time its command takes, so at
// every wait of the command; then shows the window again and runs the command to its end.
TEST(ControllerWindowClosedDuringACommand, givesEverythingBack_saysWhatWasNotSent_andRunsAgain)
{
    // A load reports the same text however many frames went out.
    const auto loadNotSent = [](const char *what) {
        return [text = QLatin1StringView(what)](int) {
            return QString(text);
        };
    };
    const CommandCase cases[] = {
        {"outputs: load", outputsWindow, "LoadFromDOVIK", 1,
         loadNotSent("The outputs' programme was not loaded from DOVIK.")},
        {"outputs: send", outputsWindowAfterReset, "SentToDOVIK", 8, outputsNotSent},
        {"settings: load", settingsWindow, "LoadFromDOVIK", 1,
         loadNotSent("The settings were not loaded from DOVIK.")},
        {"settings: date", settingsWindow, "SendDateToDOVIK", 1, nothingLeft},
        {"settings: time", settingsWindow, "SendTimeToDOVIK", 1, nothingLeft},
        {"settings: 0-10V mode", settingsWindow, "SendSwitchToDOVIK", 1, nothingLeft},
        {"settings: calibration", settingsWindow, "Calibr_Mg_Lo", 1, nothingLeft},
        {"network over TCP", networkWindowOverTcp, "SentToDOVIK", 4, networkNotSent},
        {"network over USB", networkWindowOverUsb, "SentToDOVIK", 4, networkNotSent},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::set<int> closedAfter;
        // No upper bound: the loop ends only when a command finishes within `steps`, so each wait
        // of the command gets its own close.
        for (int steps = 0;; ++steps) {
            SCOPED_TRACE(steps);
            WindowRig rig;
            QWidget *window = c.open(rig);
            window->show();
            trigger(*window, c.action);
            const CommandRunner *runner = commandRunner(*window);
            int calls = 0;
            // The predicate counts its own calls, so runUntil stops at call number steps + 1 at
            // the latest, or sooner once the runner is idle.
            rig.sim.clock.runUntil([&] { return calls++ == steps || !runner->busy(); });
            // A command that ended within these steps has nothing to interrupt, and this case is
            // done.
            if (!runner->busy())
                break;
            const int written = framesWritten(rig.sim);
            // Kept so the end of the case can check that a close came after every frame count.
            closedAfter.insert(written);

            window->close();

            EXPECT_FALSE(runner->busy());
            EXPECT_FALSE(rig.link.busy());
            EXPECT_FALSE(rig.poller.paused());
            EXPECT_FALSE(rig.progress.isVisible());
            EXPECT_TRUE(actionsEnabled(*window));
            const QString reported = rig.errors.join(u'\n');
            // With nothing left, no report may speak of "not sent" or "not loaded". Otherwise the
            // report must end with the expected text, since other lines may come before it.
            if (const QString notSent = c.notSent(written); notSent.isEmpty()) {
                EXPECT_FALSE(reported.contains(QStringLiteral("not sent")) ||
                             reported.contains(QStringLiteral("not loaded")))
                    << reported.toStdString();
            } else {
                EXPECT_TRUE(reported.endsWith(notSent)) << reported.toStdString();
            }

            window->show();
            // Errors and write logs are cleared so the rerun's counts and reports are its own.
            rig.errors.clear();
            rig.sim.lan->clearWrites();
            rig.sim.usbPort->clearWrites();
            trigger(*window, c.action);
            // The rerun must reach its end after the close, with the full frame count and no
            // errors.
            ASSERT_TRUE(finishCommand(rig.sim.clock, *window));
            EXPECT_EQ(framesWritten(rig.sim), c.frames);
            EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join(u'\n').toStdString();
            pressEscape(*window);
            EXPECT_FALSE(window->isVisible());
        }
        std::set<int> everyFrame;
        for (int frame = 1; frame <= c.frames; ++frame)
            everyFrame.insert(frame);
        // The set must equal 1 to `frames`, so each frame count was seen at some close, and no
        // close came before the first frame went out.
        EXPECT_EQ(closedAfter, everyFrame) << "a close after each frame written";
    }
}

} // namespace
