// Every command a user gives a device, given while both devices are polled: at the start of a
// poll cycle, in its middle and at its end. Each one waits for the cycle, puts nothing on the
// wire between a cycle's request and its reply, does what it does when the link is free, and a
// second click meanwhile starts nothing.
#include "mainwindowrig.h"

#include "alertswindow.h"
#include "audiowindow.h"
#include "controlleroutputswindow.h"
#include "controllersettings.h"
#include "controllersettingswindow.h"
#include "languagewindow.h"
#include "meteroutputswindow.h"
#include "meteroutputtable.h"
#include "metersettingswindow.h"
#include "networkwindow.h"
#include "programmegrid.h"
#include "progressinfo.h"
#include "recipientswindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// The requests of a poll cycle; everything else on the wire is a command's.
const QList<QByteArray> pollRequests = {
    QByteArray::fromHex("020317d4001b407e"), QByteArray::fromHex("0203006500019426"),
    QByteArray::fromHex("02030067000275e7"), QByteArray::fromHex("0203006b0001f5e5"),
    QByteArray::fromHex("0203006d000115e4"), QByteArray::fromHex("020300d00006c402"),
};

// A frame a command wrote to one of the three simulated ports, with the virtual time of its write,
// so that frames from different ports can be merged into one ordered sequence.
struct WireFrame
{
    std::int64_t timeMs;
    QByteArray bytes;
};

// Links::Both has the fixture trigger both connect actions; MeterOnly leaves out
// "ConnectToDOVIKSystem", which the "connect to the controller" case needs so that its own action
// has something left to do.
enum class Links { Both, MeterOnly };

// One row of the table that both tests walk; open is run on a fresh window in every run, so it
// must build all its state itself, and cases with ownWindow false are skipped by the
// close-at-each-wait test because their trigger sits on the main window.
struct CommandCase
{
    const char *name;
    Links links = Links::Both;
    // Opens the window and fills in what the command sends; returns what the clicks trigger.
    std::function<QObject *(MainWindow &form)> open;
    // What the devices or the window show once the command has run.
    std::function<void(MainWindowRig &rig)> check;
    // The command runs in a window of its own, which the user may close under it.
    bool ownWindow = true;
};

// A trigger is either a QAction or a QAbstractButton; qobject_cast gives null for anything else
// and for a null pointer, so such a click does nothing at all.
void clickTrigger(QObject *trigger)
{
    if (auto *action = qobject_cast<QAction *>(trigger))
        action->trigger();
    else if (auto *button = qobject_cast<QAbstractButton *>(trigger))
        button->click();
}

// Written by the "date" cases and compared in their checks, so what is read back from the device
// must be exactly what open typed in.
const QDate SentDate(2031, 5, 17);

// Built once as a function-local static and shared by both tests; none of the lambdas capture
// anything, so running them again on new windows is fine.
const std::vector<CommandCase> &commandCases()
{
    static const std::vector<CommandCase> cases = {
        {"controller outputs: load", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openControllerOutputs();
             // The returned action is the trigger each test clicks, in the timing test twice and
             // later once more.
             return actionOf(newest<ControllerOutputsWindow>(form), "LoadFromDOVIK");
         },
         [](MainWindowRig &rig) {
             const ProgrammeGrid &grid = *newest<ControllerOutputsWindow>(*rig.form)->outputGrid();
             EXPECT_EQ(grid.text(0, 2), QStringLiteral("0-All"));
             EXPECT_TRUE(grid.time(7, 4).has_value());
         }},
        {"controller outputs: send", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openControllerOutputs();
             // Reset is triggered at once, before the send action is handed back, so the grid
             // holds known contents for the check to compare the controller's register block
             // against.
             actionOf(newest<ControllerOutputsWindow>(form), "Reset")->trigger();
             return actionOf(newest<ControllerOutputsWindow>(form), "SentToDOVIK");
         },
         [](MainWindowRig &rig) {
             // Only the first 8 bytes of the 10-register block read back are compared.
             EXPECT_EQ(rig.sim.controller.read(6200, 10)->first(8),
                       QByteArray::fromHex("070000003b170502"));
         }},
        {"controller settings: load", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openControllerSettings();
             // A date is put in before the load, which must replace it; the check expects the
             // field to hold the meter clock's date afterwards.
             newest<ControllerSettingsWindow>(form)
                 ->findChild<QDateEdit *>("DateEdit1")
                 ->setDate(QDate(2001, 1, 1));
             return actionOf(newest<ControllerSettingsWindow>(form), "LoadFromDOVIK");
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(newest<ControllerSettingsWindow>(*rig.form)
                           ->findChild<QDateEdit *>("DateEdit1")
                           ->date(),
                       rig.sim.meter.clock().date());
         }},
        {"controller settings: date", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openControllerSettings();
             newest<ControllerSettingsWindow>(form)
                 ->findChild<QDateEdit *>("DateEdit1")
                 ->setDate(SentDate);
             return actionOf(newest<ControllerSettingsWindow>(form), "SendDateToDOVIK");
         },
         [](MainWindowRig &rig) {
             // The 19-register block is decoded as raw bytes by ControllerStatus::decode, and only
             // its date field is checked.
             const QByteArray block = *rig.sim.controller.read(6300, 19);
             const auto status = controller::ControllerStatus::decode(
                 {reinterpret_cast<const std::uint8_t *>(block.constData()),
                  std::size_t(block.size())});
             EXPECT_EQ(status.date, SentDate);
         }},
        {"controller settings: calibration", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openControllerSettings();
             return actionOf(newest<ControllerSettingsWindow>(form), "Calibr_NO3_Hi");
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(rig.sim.controller.read(3132, 1), QByteArray::fromHex("0064"));
         }},
        {"network: send", Links::Both,
         [](MainWindow &form) -> QObject * {
             // Unlike the other windows, this one is reached through networkWindow() rather than
             // newest<>.
             form.openLanParameters();
             // The offscreen platform activates no window: fill it as activation does.
             form.networkWindow()->showStoredSettings();
             form.networkWindow()->findChild<QLineEdit *>("SSID")->setText("TANKNET");
             return actionOf(form.networkWindow(), "SentToDOVIK");
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(rig.sim.controller.read(1894, 15)->first(8), QByteArray("\x07TANKNET"));
             EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
         }},
        {"meter outputs: load", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openMeterOutputs();
             return actionOf(newest<MeterOutputProgrammesWindow>(form), "LoadFromVELM");
         },
         [](MainWindowRig &rig) {
             // After the load, each meter output from 1 to MeterOutputCount must carry its own
             // index as Number.
             for (int n = 1; n <= MeterOutputCount; ++n)
                 EXPECT_EQ(rig.form->meterOutputs().output(n).Number, n) << n;
         }},
        {"meter outputs: send", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openMeterOutputs();
             actionOf(newest<MeterOutputProgrammesWindow>(form), "Reset")->trigger();
             return actionOf(newest<MeterOutputProgrammesWindow>(form), "SentToVELM");
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(rig.sim.meter.outputRecord(4).first(8),
                       QByteArray::fromHex("040000003b170701"));
         }},
        {"meter settings: load", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openMeterSettings();
             return actionOf(newest<MeterParametersWindow>(form), "LoadFromVELM");
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(newest<MeterParametersWindow>(*rig.form)->dateEdit()->date(),
                       rig.sim.meter.clock().date());
         }},
        {"meter settings: date", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openMeterSettings();
             newest<MeterParametersWindow>(form)->dateEdit()->setDate(SentDate);
             // The trigger here is a button, not an action; clickTrigger handles both.
             return newest<MeterParametersWindow>(form)->cornerButton(5);
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(rig.sim.meter.clock().date(), SentDate);
         }},
        {"alert messages: load", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openAlertMessages();
             return actionOf(newest<AlertMessagesWindow>(form), "LoadFromDOVIK");
         },
         [](MainWindowRig &rig) {
             const ProgrammeGrid &grid = *newest<AlertMessagesWindow>(*rig.form)->grid();
             // Each of the first 20 grid rows must show its one-based row number after the load.
             for (int row = 0; row < 20; ++row)
                 EXPECT_EQ(grid.text(row, 0), QString::number(row + 1)) << row;
         }},
        {"alert messages: send", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openAlertMessages();
             AlertMessagesWindow *alerts = newest<AlertMessagesWindow>(form);
             // Rows 0 and 4 get the same alert except for number and name, so the check can tell
             // the two stored records apart at their two addresses.
             for (const int row : {0, 4}) {
                 AlertRow alert;
                 alert.number = QString::number(row + 1);
                 alert.name = QStringLiteral("Tank%1").arg(row + 1);
                 alert.parameter = QStringLiteral("T - Temperature");
                 alert.clause = QStringLiteral("<");
                 alert.value = QStringLiteral("240");
                 alert.frequency = QStringLiteral("~1 hour");
                 alerts->showRow(row, alert);
             }
             return actionOf(alerts, "SentToDOVIK");
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(rig.sim.controller.read(3700, 10)->first(6), QByteArray("\x01Tank1"));
             EXPECT_EQ(rig.sim.controller.read(3780, 10)->first(6), QByteArray("\x05Tank5"));
             EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
         }},
        {"recipients: send", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openMessageRecipients();
             MessageRecipientsWindow *recipients = newest<MessageRecipientsWindow>(form);
             recipients->findChild<QLineEdit *>("TMSFMXEdit1")->setText("+48123456789");
             return actionOf(recipients, "SentToDOVIK");
         },
         [](MainWindowRig &rig) {
             // Two bytes are skipped and the next 12 are compared, the length of the number typed
             // into the field.
             EXPECT_EQ(rig.sim.controller.read(3300, 8)->mid(2, 12), QByteArray("+48123456789"));
             EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
         }},
        {"audio: play sample", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openAudioTests();
             return actionOf(newest<AudioOptionsWindow>(form), "PlayDafaultTest");
         },
         // A sample sent before its window was closed has played already; a second play of
         // one click shows in the frames compared with a lone run.
         [](MainWindowRig &rig) {
             EXPECT_GE(rig.sim.controller.samplesPlayed(), 1);
         }},
        {"language: set", Links::Both,
         [](MainWindow &form) -> QObject * {
             form.openLanguage();
             DeviceLanguageWindow *language = newest<DeviceLanguageWindow>(form);
             // A language button is clicked before Set so that Set has a choice to send; the check
             // reads that choice back from register 501.
             language->findChild<QToolButton *>("TMSFMXSpeedButton14")->click();
             return actionOf(language, "Set");
         },
         [](MainWindowRig &rig) {
             EXPECT_EQ(rig.sim.controller.read(501, 1), QByteArray::fromHex("0007"));
         }},
        {"reset", Links::Both,
         [](MainWindow &form) -> QObject * { return actionOf(&form, "Reset_DOVIK"); },
         [](MainWindowRig &rig) { EXPECT_EQ(rig.sim.controller.resets(), 1); }, false},
        {"connect to the controller", Links::MeterOnly,
         [](MainWindow &form) -> QObject * { return actionOf(&form, "ConnectToDOVIKSystem"); },
         [](MainWindowRig &rig) { EXPECT_TRUE(rig.sim.lan->isConnected()); }, false},
        {"disconnect from the controller", Links::Both,
         [](MainWindow &form) -> QObject * { return actionOf(&form, "DisconnectFromDOVIKSystem"); },
         [](MainWindowRig &rig) {
             // The controller must have been told exactly once, even though the action may be
             // clicked again while it runs.
             EXPECT_EQ(rig.sim.controller.disconnectNotices(), 1);
             EXPECT_FALSE(rig.sim.lan->isConnected());
         },
         false},
    };
    return cases;
}

// A program whose devices are connected the way a user does it, polled by hand.
struct PolledProgram
{
    // Connects through the same actions a user clicks, settles, then clears every port's recorded
    // writes, so commandFrames later sees only what follows construction.
    explicit PolledProgram(Links links)
    {
        actionOf(rig.form.get(), "ConnectToVELM")->trigger();
        if (links == Links::Both)
            actionOf(rig.form.get(), "ConnectToDOVIKSystem")->trigger();
        settle();
        // Without these clears, the frames sent while connecting would be counted as command
        // frames and break the comparison with the lone run.
        rig.sim.meterPort->clearWrites();
        rig.sim.lan->clearWrites();
        rig.sim.usbPort->clearWrites();
        EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
    }

    // Runs commands to their end, ticking Timer1 for a read pass that waits for its tick.
    void settle()
    {
        // Polling here is driven by hand: each of the three rounds settles the rig and ticks
        // Timer1 only if a read pass is waiting for its tick, and the last settle drains whatever
        // that tick started.
        for (int round = 0; round < 3; ++round) {
            rig.settle();
            if (rig.form->poller().passPending())
                rig.form->pollTick();
        }
        rig.settle();
    }

    // Merges writes from the meter port, the LAN and the USB port and drops any frame equal to a
    // poll request; stable_sort keeps frames with the same time in port order (meter, then LAN,
    // then USB).
    std::vector<WireFrame> commandFrames() const
    {
        std::vector<WireFrame> frames;
        for (const auto *writes :
             {&rig.sim.meterPort->writes(), &rig.sim.lan->writes(), &rig.sim.usbPort->writes()}) {
            for (const SimWrite &write : *writes) {
                // A command frame byte-for-byte equal to a poll request would be dropped here as
                // well.
                if (!pollRequests.contains(write.bytes))
                    frames.push_back({write.timeMs, write.bytes});
            }
        }
        std::stable_sort(frames.begin(), frames.end(), [](const WireFrame &a, const WireFrame &b) {
            return a.timeMs < b.timeMs;
        });
        return frames;
    }

    MainWindowRig rig;
};

// Drops the times, so runs started at different moments can be compared by content and order
// alone.
QList<QByteArray> bytesOf(const std::vector<WireFrame> &frames)
{
    QList<QByteArray> bytes;
    for (const WireFrame &frame : frames)
        bytes.append(frame.bytes);
    return bytes;
}

// How long a poll cycle of the polled program takes in virtual time.
std::int64_t cycleMs(Links links)
{
    // A fresh program for each measurement, so one cycle's length is read from the virtual clock
    // with nothing else pending.
    PolledProgram program(links);
    const std::int64_t start = program.rig.sim.clock.elapsedMs();
    program.rig.runCycle();
    return program.rig.sim.clock.elapsedMs() - start;
}

// A click waits at most this long for the link: a cycle ends at its last answer.
constexpr std::int64_t LinkWaitMs = 600;

TEST(CommandsDuringPolling, eachCommandWaitsForTheCycle_startsWithinAShortWait_andDoesItsWork)
{
    // Measured once per link layout before the loop; each case then looks up the layout it uses.
    const std::map<Links, std::int64_t> cycleLength = {
        {Links::Both, cycleMs(Links::Both)}, {Links::MeterOnly, cycleMs(Links::MeterOnly)}};
    for (const CommandCase &c : commandCases()) {
        SCOPED_TRACE(c.name);
        const std::int64_t length = cycleLength.at(c.links);
        // Above 2 so the three moments 0, length/2 and length-1 fall on distinct milliseconds: a
        // length of 3 gives 0, 1 and 2.
        ASSERT_GT(length, 2);
        ASSERT_LE(length, LinkWaitMs);

        // The same command on a link nobody else uses: what it puts on the wire.
        QList<QByteArray> alone;
        {
            PolledProgram program(c.links);
            // The reference run has the poller's timers off, so its frames are the command's
            // alone, with no cycle in between.
            program.rig.form->poller().setTimers(false);
            clickTrigger(c.open(*program.rig.form));
            program.settle();
            c.check(program.rig);
            alone = bytesOf(program.commandFrames());
        }

        const std::pair<const char *, std::int64_t> moments[] = {
            {"at the start of the cycle", 0},
            {"in its middle", length / 2},
            {"at its end", length - 1},
        };
        for (const auto &[moment, atMs] : moments) {
            SCOPED_TRACE(moment);
            PolledProgram program(c.links);
            MainWindow &form = *program.rig.form;
            VirtualClock &clock = program.rig.sim.clock;
            QPointer<QObject> trigger;
            std::optional<std::int64_t> clickedAt;
            std::optional<std::int64_t> cycleEnd;
            // Fires atMs after the tick below starts the cycle; the click comes twice at once, and
            // the second one must add no frames, or the comparison with alone fails.
            clock.schedule(std::uint32_t(atMs), [&] {
                trigger = c.open(form);
                clickedAt = clock.elapsedMs();
                clickTrigger(trigger);
                clickTrigger(trigger);
            });
            // cycleEnded fires for later cycles too; only the first end is recorded, and every end
            // schedules the two follow-ups.
            QObject::connect(&form.poller(), &Poller::cycleEnded, &form, [&] {
                if (!cycleEnd)
                    cycleEnd = clock.elapsedMs();
                // Timer1's next tick, for a command that runs in its place.
                clock.schedule(0, [&] {
                    if (form.poller().passPending() && !form.poller().ticking())
                        form.pollTick();
                });
                // A click during the command's first wait starts nothing either.
                clock.schedule(300, [&] {
                    if (trigger)
                        clickTrigger(trigger);
                });
            });

            // Taken before pollTick, so frames written at this very millisecond do not count as
            // inside the cycle.
            const std::int64_t cycleStart = clock.elapsedMs();
            const MeasuredValues before = form.values();
            form.pollTick();
            // Once the cycle has ended only the command may hold the link.
            ASSERT_TRUE(clock.runUntil([&] { return clickedAt && cycleEnd && form.link().busy(); },
                                       60'000));
            // With atMs equal to length-1 the click lands 1 ms before the end; a later click would
            // test nothing about waiting.
            ASSERT_LT(*clickedAt, *cycleEnd) << "the click came after the cycle";
            EXPECT_LE(clock.elapsedMs() - *clickedAt, LinkWaitMs);
            // The cycle took every reply it asked for.
            EXPECT_NE(form.values().Temperature, before.Temperature);
            EXPECT_NEAR(form.values().Temperature, program.rig.sim.meter.values().temperature,
                        0.06);
            if (c.links == Links::Both) {
                EXPECT_NEAR(form.values().Ca, program.rig.sim.meter.values().ca, 2);
            }

            program.settle();

            const std::vector<WireFrame> frames = program.commandFrames();
            for (const WireFrame &frame : frames) {
                // The bounds are strict, so a frame written at the cycle's start or end time is
                // allowed.
                EXPECT_FALSE(frame.timeMs > cycleStart && frame.timeMs < *cycleEnd)
                    << frame.bytes.toHex(' ').toStdString() << " at " << frame.timeMs;
            }
            // The same frames in the same order as the lone run, so the extra clicks and the
            // waiting added nothing.
            EXPECT_EQ(bytesOf(frames), alone);
            c.check(program.rig);
            EXPECT_FALSE(program.rig.form->progressWindow()->isVisible());
        }
    }
}

// The window a command's button or action belongs to.
QWidget *windowOf(QObject *trigger)
{
    // Walks up the parent chain to the first widget that is a window, so a QAction owned by a
    // window maps to that window; returns nullptr if there is none.
    for (QObject *object = trigger; object; object = object->parent()) {
        if (auto *widget = qobject_cast<QWidget *>(object); widget && widget->isWindow())
            return widget;
    }
    return nullptr;
}

// Each command with a window of its own, its window closed at each of the command's waits in
// turn: the command ends there and gives back the link, polling, the progress window and the
// window's buttons; whatever it says names the device; and the window opened again runs the
// command to its end.
TEST(CommandsClosedAtEachWait, closedWindowGivesEverythingBack_andAReopenedOneDoesTheWork)
{
    for (const CommandCase &c : commandCases()) {
        if (!c.ownWindow)
            continue;
        SCOPED_TRACE(c.name);

        // Opens, clicks once, and ticks by hand if the command left a read pass waiting for
        // Timer1, which never ticks by itself in this rig.
        const auto start = [&c](PolledProgram &program) {
            QObject *trigger = c.open(*program.rig.form);
            clickTrigger(trigger);
            if (program.rig.form->poller().passPending())
                program.rig.form->pollTick();
            return trigger;
        };
        // Reads the "enabled" property, which QAction and QAbstractButton both have, so a single
        // check covers both kinds of trigger.
        const auto underWay = [](QObject *trigger) {
            return !trigger->property("enabled").toBool();
        };

        // The moments at which the command waits, from a run left alone.
        std::vector<std::int64_t> waits;
        {
            PolledProgram program(c.links);
            VirtualClock &clock = program.rig.sim.clock;
            QObject *trigger = start(program);
            // Records each distinct virtual moment at which the clock has waits pending while the
            // command is under way; the comparison with back() skips repeats of the same
            // millisecond.
            ASSERT_TRUE(clock.runUntil([&] {
                if (!underWay(trigger))
                    return true;
                if (clock.waiting() > 0 && (waits.empty() || waits.back() != clock.elapsedMs()))
                    waits.push_back(clock.elapsedMs());
                return false;
            }));
        }
        // A command that never waits would leave no moment to close its window at.
        ASSERT_FALSE(waits.empty());

        for (const std::int64_t closeAt : waits) {
            SCOPED_TRACE(closeAt);
            PolledProgram program(c.links);
            MainWindow &form = *program.rig.form;
            VirtualClock &clock = program.rig.sim.clock;
            // Polling is switched on, so the check that the poller is not paused after the close
            // has a running poller to look at.
            form.poller().setPolling(true);
            QPointer<QObject> trigger = start(program);
            ASSERT_TRUE(clock.runUntil([&] { return clock.elapsedMs() >= closeAt; }));
            // The command must still be running at that moment, or the close would interrupt
            // nothing.
            ASSERT_TRUE(trigger && underWay(trigger));

            // Nothing runs the clock between the close and the checks below, so everything must be
            // given back within close itself.
            windowOf(trigger)->close();

            EXPECT_FALSE(form.link().busy());
            EXPECT_FALSE(form.poller().paused());
            EXPECT_FALSE(form.progressWindow()->isVisible());
            // The trigger may have been deleted along with its window, and then there is nothing
            // left to check.
            if (trigger) {
                EXPECT_FALSE(underWay(trigger));
            }
            // Any error reported during the close must name the device by "DOVIK" or "VELM".
            for (const QString &error : std::as_const(program.rig.errors)) {
                EXPECT_TRUE(error.contains(QStringLiteral("DOVIK")) ||
                            error.contains(QStringLiteral("VELM")))
                    << error.toStdString();
            }

            program.rig.errors.clear();
            // Flushes deferred deletions, so the closed window is really gone before open builds a
            // new one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            start(program);
            program.settle();
            c.check(program.rig);
            EXPECT_FALSE(form.progressWindow()->isVisible());
        }
    }
}

} // namespace
