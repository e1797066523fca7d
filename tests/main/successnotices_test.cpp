// The configuration windows' commands say briefly in the main window's status bar that they
// did what they were for, with the counts they handled, and say nothing of the kind when they
// could not.
#include "mainwindowrig.h"

#include "alertswindow.h"
#include "audiowindow.h"
#include "controlleroutputswindow.h"
#include "controllersettingswindow.h"
#include "languagewindow.h"
#include "meteroutputswindow.h"
#include "metersettingswindow.h"
#include "networkwindow.h"
#include "recipientswindow.h"

#include <gtest/gtest.h>

#include <functional>

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// One command under test: `name` labels the failure trace, `open` prepares the window on a freshly
// connected program and hands back the action to trigger, and `notice` is the exact status-bar
// text expected once that action has run.
struct NoticeCase
{
    const char *name;
    // Opens the window and fills in what the command sends; returns the action to trigger.
    std::function<QAction *(MainWindow &form)> open;
    // Compared for equality with the Notice label's whole text, so counts and device names must
    // match character for character.
    QString notice;
};

// Opens the window of type Window with `open`, and returns its action named `name`.
template<typename Window> auto actionIn(void (MainWindow::*open)(), const char *name)
{
    // The lambda captures the member-function pointer and the action name by value, so it stays
    // usable after actionIn returns. Each call opens the window again and looks it up through
    // newest<Window>, so a case acts on whatever instance that open produced.
    return [open, name](MainWindow &form) {
        (form.*open)();
        return actionOf(newest<Window>(form), name);
    };
}

// Built once on first use and shared by both tests. Each test runs every case's `open` on a new
// ConnectedProgram, so no window state carries over from one case to the next.
const std::vector<NoticeCase> &noticeCases()
{
    static const std::vector<NoticeCase> cases = {
        {"controller outputs: load",
         actionIn<ControllerOutputsWindow>(&MainWindow::openControllerOutputs, "LoadFromDOVIK"),
         "8 outputs loaded from DOVIK"},
        {"controller outputs: send",
         [](MainWindow &form) {
             form.openControllerOutputs();
             // Reset is triggered on the same window before the send action is returned. The send
             // case then expects a notice naming 8 outputs.
             actionOf(newest<ControllerOutputsWindow>(form), "Reset")->trigger();
             return actionOf(newest<ControllerOutputsWindow>(form), "SentToDOVIK");
         },
         "8 outputs sent to DOVIK and confirmed"},
        {"controller settings: load",
         actionIn<ControllerSettingsWindow>(&MainWindow::openControllerSettings, "LoadFromDOVIK"),
         "Settings loaded from DOVIK"},
        {"controller settings: date",
         actionIn<ControllerSettingsWindow>(&MainWindow::openControllerSettings, "SendDateToDOVIK"),
         "Date sent to DOVIK"},
        {"network: send",
         [](MainWindow &form) {
             form.openLanParameters();
             // The offscreen platform activates no window: fill it as activation does.
             form.networkWindow()->showStoredSettings();
             return actionOf(form.networkWindow(), "SentToDOVIK");
         },
         "Network settings sent to DOVIK and confirmed"},
        {"meter outputs: load",
         actionIn<MeterOutputProgrammesWindow>(&MainWindow::openMeterOutputs, "LoadFromVELM"),
         "6 output programmes loaded from VELM"},
        {"meter outputs: send",
         [](MainWindow &form) {
             form.openMeterOutputs();
             // The same order as the controller outputs case: Reset on the window first, then the
             // send action, whose notice names 6 programmes.
             actionOf(newest<MeterOutputProgrammesWindow>(form), "Reset")->trigger();
             return actionOf(newest<MeterOutputProgrammesWindow>(form), "SentToVELM");
         },
         "6 output programmes sent to VELM and confirmed"},
        {"meter settings: load",
         actionIn<MeterParametersWindow>(&MainWindow::openMeterSettings, "LoadFromVELM"),
         "Settings loaded from VELM"},
        {"meter settings: time",
         actionIn<MeterParametersWindow>(&MainWindow::openMeterSettings, "SentTimeToVELM"),
         "Time sent to VELM and confirmed"},
        {"alert messages: load",
         actionIn<AlertMessagesWindow>(&MainWindow::openAlertMessages, "LoadFromDOVIK"),
         "20 messages loaded from DOVIK"},
        // Only complete rows are sent, and only they are counted.
        {"alert messages: send",
         [](MainWindow &form) {
             form.openAlertMessages();
             AlertMessagesWindow *alerts = newest<AlertMessagesWindow>(form);
             // Only rows 2 and 9 get every field filled, so the expected notice counts 2 messages.
             // The shown number is one-based, so these rows read 3 and 10, named Tank3 and Tank10.
             for (const int row : {2, 9}) {
                 AlertRow alert;
                 alert.number = QString::number(row + 1);
                 alert.name = QStringLiteral("Tank%1").arg(row + 1);
                 alert.parameter = QStringLiteral("T - Temperature");
                 alert.clause = QStringLiteral(">");
                 alert.value = QStringLiteral("280");
                 alert.frequency = QStringLiteral("~1 hour");
                 alerts->showRow(row, alert);
             }
             return actionOf(alerts, "SentToDOVIK");
         },
         "2 messages sent to DOVIK and confirmed"},
        {"recipients: send",
         [](MainWindow &form) {
             form.openMessageRecipients();
             MessageRecipientsWindow *recipients = newest<MessageRecipientsWindow>(form);
             // A phone number in the first edit gives the window one recipient to send, which is
             // why the notice speaks of one.
             recipients->findChild<QLineEdit *>("TMSFMXEdit1")->setText("+48123456789");
             return actionOf(recipients, "SentToDOVIK");
         },
         "Recipient sent to DOVIK and confirmed"},
        {"audio: play sample",
         actionIn<AudioOptionsWindow>(&MainWindow::openAudioTests, "PlayDafaultTest"),
         "Sample request sent to DOVIK"},
        {"language: set",
         [](MainWindow &form) {
             form.openLanguage();
             DeviceLanguageWindow *language = newest<DeviceLanguageWindow>(form);
             // The button is clicked before Set is returned, so Set has a language chosen when the
             // test triggers it.
             language->findChild<QToolButton *>("TMSFMXSpeedButton14")->click();
             return actionOf(language, "Set");
         },
         "Device language sent to DOVIK"},
    };
    return cases;
}

// The program with both devices connected as a user connects them, polled by hand.
struct ConnectedProgram
{
    // Both connect actions are triggered before one settle(), so both connections finish together.
    // Any error the rig collected by then fails the test before a case runs.
    ConnectedProgram()
    {
        actionOf(rig.form.get(), "ConnectToVELM")->trigger();
        actionOf(rig.form.get(), "ConnectToDOVIKSystem")->trigger();
        settle();
        EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
    }

    // Runs commands to their end, ticking Timer1 for a read pass that waits for its tick.
    void settle()
    {
        // Three rounds let a command finish that needs a read pass and then a follow-up. Each
        // round drains pending work and, if the poller has a pass waiting, runs its tick by hand,
        // because polling here is driven by hand. The last rig.settle() drains whatever the final
        // tick started.
        for (int round = 0; round < 3; ++round) {
            rig.settle();
            if (rig.form->poller().passPending())
                rig.form->pollTick();
        }
        rig.settle();
    }

    // Reads the status-bar label that child<QLabel> finds under the object name Notice.
    QString notice() const { return child<QLabel>(*rig.form, QStringLiteral("Notice"))->text(); }

    MainWindowRig rig;
};

TEST(SuccessNotices, eachCommandThatDidItsWork_saysSoInTheStatusBar)
{
    for (const NoticeCase &c : noticeCases()) {
        SCOPED_TRACE(c.name);
        ConnectedProgram program;
        // Keeps a case from passing trivially: the label must not already show the expected text
        // before the command runs.
        ASSERT_NE(program.notice(), c.notice);

        // open() sets up the window and returns the action. The action is triggered and the
        // program settled, so the command and its device exchange have finished before the checks.
        c.open(*program.rig.form)->trigger();
        program.settle();

        EXPECT_TRUE(program.rig.errors.isEmpty()) << program.rig.errors.join('\n').toStdString();
        EXPECT_EQ(program.notice(), c.notice);
        // The right text is not enough on its own: the label must also be shown.
        EXPECT_FALSE(child<QLabel>(*program.rig.form, QStringLiteral("Notice"))->isHidden());
    }
}

TEST(SuccessNotices, aCommandWhoseDeviceIsNotConnected_reportsThatAndNoSuccess)
{
    for (const NoticeCase &c : noticeCases()) {
        SCOPED_TRACE(c.name);
        ConnectedProgram program;
        // The action is fetched while both devices are still connected, so the window is prepared
        // as in the success test. Only after that are both links cut.
        QAction *command = c.open(*program.rig.form);
        // The meter port vanishes and the LAN connection drops, so each case loses its device,
        // whichever one it talks to.
        program.rig.sim.meterPort->vanish(QStringLiteral("The device was unplugged"));
        program.rig.sim.lan->dropConnection();
        program.settle();
        // Whatever the disconnection itself wrote is taken as the baseline. The command must leave
        // the notice exactly as it was.
        const QString before = program.notice();

        // A window may not offer the command at all without its device.
        const bool offered = command->isEnabled();
        command->trigger();
        program.settle();

        // An enabled command must record an error when triggered. A disabled one does nothing when
        // triggered, and no error is required.
        EXPECT_TRUE(!offered || !program.rig.errors.isEmpty());
        EXPECT_EQ(program.notice(), before);
    }
}

} // namespace
