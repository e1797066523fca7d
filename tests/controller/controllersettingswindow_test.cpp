/*
 * Drives the settings window against a simulated controller on the LAN, triggering its actions by
 * object name and running the simulated clock to each command's end. Each send button writes one
 * frame, and a calibration button also stores the field's text in the settings under CALIBRATION,
 * even when the link is down. Loading fills the fields, date, time and switch from the controller,
 * and a failed load changes none of them. The tests also check that fields which cannot be
 * converted are refused, that the KH buttons only store, that Reset takes stored or default
 * values, and what happens when the window closes while a calibration waits.
 */
#include "badreplies.h"
#include "bytes.h"
#include "controllersettingswindow.h"
#include "simrig.h"
#include "windowcommands.h"
#include "windowrig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTimeEdit>

namespace {

class ControllerSettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(connectLan(rig)); }

    // Line edits carry the calibration key as their object name; a missing one fails the test and
    // returns null.
    QLineEdit *field(const char *key) const
    {
        auto *edit = window->findChild<QLineEdit *>(QLatin1StringView(key));
        EXPECT_NE(edit, nullptr) << key;
        return edit;
    }
    // Clicks `action` and runs the command it starts to its end.
    void trigger(const QString &action) const
    {
        auto *found = window->findChild<QAction *>(action);
        ASSERT_NE(found, nullptr) << action.toStdString();
        found->trigger();
        ASSERT_TRUE(finishCommand(sim.clock, *window)) << action.toStdString();
    }
    // These widgets are found by their object names.
    QDateEdit *dateEdit() const { return window->findChild<QDateEdit *>("DateEdit1"); }
    QTimeEdit *timeEdit() const { return window->findChild<QTimeEdit *>("TimeEdit1"); }
    QCheckBox *analogSwitch() const { return window->findChild<QCheckBox *>("Switch1"); }
    QList<QByteArray> written() const
    {
        QList<QByteArray> frames;
        for (const SimWrite &write : sim.lan->writes())
            frames.append(write.bytes);
        return frames;
    }

    WindowRig rig;
    SimRig &sim = rig.sim;
    QPointer<ControllerSettingsWindow> window =
        new ControllerSettingsWindow(rig.context(), &rig.mainWindow);
};

TEST_F(ControllerSettingsWindowTest, commandsReachTheController_andLoadShowsThemBack)
{
    // The controller's clock starts elsewhere, so the load below can only show 2024-03-05 if the
    // date frame set it.
    sim.controller.setClock(QDateTime(QDate(2023, 1, 1), QTime(12, 0)));
    dateEdit()->setDate(QDate(2024, 3, 5));
    timeEdit()->setTime(QTime(7, 45));
    analogSwitch()->setChecked(true);
    field("NO3_Hi")->setText(QStringLiteral("150"));
    field("PO4_Hi")->setText(QStringLiteral("0.29"));
    // An empty pH field is sent as 0.
    field("pH(4)_9")->setText(QString());

    for (const char *action : {"SendDateToDOVIK", "SendTimeToDOVIK", "SendSwitchToDOVIK",
                               "Calibr_NO3_Hi", "Calibr_PO4_Hi", "Calibr_pH(4)_9"})
        trigger(QLatin1StringView(action));

    // NO3_Hi 150 goes out as 00 96, PO4_Hi 0.29 as 00 1C (28), and the empty pH(4)_9 as 00 00 to
    // 0x0C22. Each calibration is a single-register write with function 06.
    const QList<QByteArray> expected = {
        hex("03 10 01 90 00 02 05 03 18 02 1E C0"),
        hex("03 06 01 95 07 2D 5B D5"),
        hex("03 06 01 F4 00 64 C9 CD"),
        hex("03 06 0C 3C 00 96 CB 1A"),
        hex("03 06 0C 40 00 1C 8B 65"),
        hex("03 06 0C 22 00 00 2B 72"),
    };
    EXPECT_EQ(written(), expected);
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
    // The settings keep the text as typed, 0.29, not the 28 that was sent.
    EXPECT_EQ(rig.readSettings("CALIBRATION", "NO3_Hi"), "150");
    EXPECT_EQ(rig.readSettings("CALIBRATION", "PO4_Hi"), "0.29");
    EXPECT_EQ(rig.readSettings("CALIBRATION", "pH(4)_9"), "");

    // Changing the widgets first shows that the load overwrites each of them.
    field("NO3_Hi")->setText(QStringLiteral("1"));
    field("PO4_Hi")->setText(QStringLiteral("1"));
    dateEdit()->setDate(QDate(2020, 1, 1));
    analogSwitch()->setChecked(false);
    trigger(QStringLiteral("LoadFromDOVIK"));

    EXPECT_EQ(field("NO3_Hi")->text(), "150");
    // The controller returns 28, which shows as 0.28.
    EXPECT_EQ(field("PO4_Hi")->text(), "0.28");
    EXPECT_EQ(field("pH(4)_9")->text(), "0");
    EXPECT_EQ(field("pH(3)_9")->text(), "700");
    EXPECT_EQ(dateEdit()->date(), QDate(2024, 3, 5));
    EXPECT_EQ(timeEdit()->time(), QTime(7, 45));
    EXPECT_TRUE(analogSwitch()->isChecked());
    // The load leaves polling running and the progress hidden.
    EXPECT_TRUE(rig.pollingRuns());
    EXPECT_FALSE(rig.progress.isVisible());
}

TEST_F(ControllerSettingsWindowTest, fieldThatDoesNotFit_sendsNothingAndNamesTheField)
{
    struct Case
    {
        const char *key;
        const char *text;
        const char *named;
    };
    const Case cases[] = {
        {"NO3_Hi", "abc", "\"Set: NO3\" \"Hi\": \"abc\""},
        {"Ca_Lo", "", "\"Set: Ca\" \"Lo\": \"\""},
        {"pH(3)_4", "4.01", "\"Set: pH(3)\" \"pH4\": \"4.01\""},
        {"Mg_Hi", "70000", "\"Set: Mg\" \"Hi\": \"70000\""},
        {"PO4_Hi", "2.60", "\"Set: PO4\" \"Hi\": \"2.60\""},
        {"PO4_Lo", "0,05", "\"Set: PO4\" \"Lo\": \"0,05\""},
    };
    // Polling is on so the test can check that a refused field leaves it running.
    rig.poller.setPolling(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        rig.errors.clear();
        field(c.key)->setText(QLatin1StringView(c.text));

        trigger(QStringLiteral("Calibr_") + QLatin1StringView(c.key));

        ASSERT_EQ(rig.errors.size(), 1);
        EXPECT_TRUE(rig.errors[0].startsWith(QLatin1StringView(c.named)))
            << rig.errors[0].toStdString();
        // No text is stored for a refused field.
        EXPECT_EQ(rig.readSettings("CALIBRATION", QLatin1StringView(c.key)), "<missing>");
    }
    // Not one frame went out across all six cases.
    EXPECT_TRUE(sim.lan->writes().empty());
    EXPECT_TRUE(rig.pollingRuns());
    EXPECT_FALSE(rig.progress.isVisible());
}

TEST_F(ControllerSettingsWindowTest, khButtons_onlyStoreTheirField_andSayWhy)
{
    field("KH_Hi")->setText(QStringLiteral("12"));
    trigger(QStringLiteral("Calibr_KH_Hi"));

    // The KH button writes nothing but stores its text, and the KH_Lo action's tooltip gives the
    // reason.
    EXPECT_TRUE(sim.lan->writes().empty());
    EXPECT_EQ(rig.readSettings("CALIBRATION", "KH_Hi"), "12");
    EXPECT_FALSE(window->findChild<QAction *>("Calibr_KH_Lo")->toolTip().isEmpty());
}

TEST_F(ControllerSettingsWindowTest, resetTakesTheStoredValues_orTheDefaults)
{
    // Only NO3_Hi and PO4_Lo are stored, so the other fields must come from defaults.
    rig.writeSettings("[CALIBRATION]\nNO3_Hi=123\nPO4_Lo=0.05\n");
    field("NO3_Hi")->setText(QStringLiteral("9"));
    field("Mg_Lo")->setText(QStringLiteral("9"));

    trigger(QStringLiteral("Reset"));

    EXPECT_EQ(field("NO3_Hi")->text(), "123");
    EXPECT_EQ(field("PO4_Lo")->text(), "0.05");
    // Mg_Lo had been typed as 9 and returns to the default 1200.
    EXPECT_EQ(field("Mg_Lo")->text(), "1200");
    EXPECT_EQ(field("PO4_Hi")->text(), "0.1");
    EXPECT_EQ(field("pH(3)_9")->text(), "700");
}

TEST_F(ControllerSettingsWindowTest, badReplies_changeNothing_sayNoAnswerCame_andTheNextLoadWorks)
{
    // Each bad reply runs on a reconnected link with faults cleared and then armed, after known
    // values are typed in.
    for (const BadReply &c : badReplies) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(connectLan(rig));
        field("NO3_Lo")->setText(QStringLiteral("42"));
        dateEdit()->setDate(QDate(2020, 1, 1));
        rig.errors.clear();
        sim.lan->faults() = {};
        c.arm(sim.lan->faults());

        trigger(QStringLiteral("LoadFromDOVIK"));

        // The failed load leaves the typed value, the date and the load action as they were.
        EXPECT_EQ(field("NO3_Lo")->text(), "42");
        EXPECT_EQ(dateEdit()->date(), QDate(2020, 1, 1));
        EXPECT_TRUE(window->findChild<QAction *>("LoadFromDOVIK")->isEnabled());
        EXPECT_FALSE(rig.progress.isVisible());
        EXPECT_EQ(rig.errors, QStringList{"DOVIK did not answer: its settings were not loaded."});

        sim.lan->faults() = {};
        ASSERT_TRUE(connectLan(rig));
        trigger(QStringLiteral("LoadFromDOVIK"));
        // The simulated controller's NO3_Lo is 0, so this proves the second load filled the field.
        EXPECT_EQ(field("NO3_Lo")->text(), "0");
        // The successful load adds no error to the one above.
        EXPECT_EQ(rig.errors.size(), 1);
    }
}

TEST_F(ControllerSettingsWindowTest, linkDown_sendsNothingAndSaysSo_butTheCalibrationIsStored)
{
    sim.lan->disconnectFromHost();
    field("Ca_Hi")->setText(QStringLiteral("460"));

    // Every action runs with the link down: each is refused with its own message and nothing is
    // written.
    for (const char *action : {"SendDateToDOVIK", "SendTimeToDOVIK", "SendSwitchToDOVIK",
                               "Calibr_Ca_Hi", "LoadFromDOVIK"})
        trigger(QLatin1StringView(action));

    EXPECT_TRUE(sim.lan->writes().empty());
    // The calibration text is stored even though its frame was refused.
    EXPECT_EQ(rig.readSettings("CALIBRATION", "Ca_Hi"), "460");
    EXPECT_EQ(field("Ca_Hi")->text(), "460");
    EXPECT_FALSE(rig.progress.isVisible());
    QStringList refusals;
    for (const char *what : {"the date", "the time", "the 0-10V mode",
                             "the calibration \"Set: Ca\" \"Hi\"", "the request for its settings"})
        refusals.append(QStringLiteral("DOVIK is not connected: %1 was not sent. Connect to the "
                                       "DOVIK system first.")
                            .arg(QLatin1StringView(what)));
    EXPECT_EQ(rig.errors, refusals);
}

TEST_F(ControllerSettingsWindowTest, calibrationThatCannotBeStored_isSentAndReported)
{
    // A directory at the settings path makes the settings file unwritable.
    ASSERT_TRUE(QDir().mkpath(rig.settingsPath()));

    trigger(QStringLiteral("Calibr_Ca_Lo"));

    // The frame is still sent once, and the error names the settings path.
    EXPECT_EQ(sim.lan->writes().size(), 1u);
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].startsWith("The calibration value was not stored."));
    EXPECT_TRUE(rig.errors[0].contains(rig.settingsPath())) << rig.errors[0].toStdString();
}

TEST_F(ControllerSettingsWindowTest, windowClosedWhileACalibrationWaits_isFreedAfterwards)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // No reply ever comes, so the calibration waits.
    sim.lan->faults().noAnswer = SimFaults::Always;
    field("Mg_Lo")->setText(QStringLiteral("1300"));

    window->findChild<QAction *>("Calibr_Mg_Lo")->trigger();
    // 700 ms pass with the frame out and no answer.
    sim.clock.advance(700);
    // Closing ends the wait without an error, and the stored value, running polling and hidden
    // progress remain.
    window->close();

    EXPECT_EQ(sim.lan->writes().size(), 1u);
    EXPECT_TRUE(rig.errors.isEmpty()) << "the frame went out: nothing was left unsent";
    EXPECT_EQ(rig.readSettings("CALIBRATION", "Mg_Lo"), "1300");
    EXPECT_TRUE(rig.pollingRuns());
    EXPECT_FALSE(rig.progress.isVisible());
    // Processes the deferred deletion; the QPointer becomes null once the window is freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
