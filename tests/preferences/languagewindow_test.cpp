/*
 * Tests DeviceLanguageWindow on a WindowRig. Tool buttons 1 to 7 pick the application language,
 * which changes this window's texts and the rig's settings. Buttons 8 to 14 pick device languages
 * with IDs 1 to 7. Set (applyLanguages) stores both languages in the settings file and writes the
 * device language ID to controller register 501, on the serial port first when it is open and then
 * on the LAN link. It pauses polling while it runs; closing the window mid-way ends it, reports
 * which link missed the language and gives everything back.
 */
#include "languagewindow.h"
#include "windowrig.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

class LanguageWindow : public testing::Test
{
protected:
    // Looks in turn for a label, a group box title, a push button and finally a tool button with
    // that name; a name matching none dereferences null.
    QString text(const char *name) const
    {
        if (auto *label = window->findChild<QLabel *>(name))
            return label->text();
        if (auto *group = window->findChild<QGroupBox *>(name))
            return group->title();
        if (auto *button = window->findChild<QPushButton *>(name))
            return button->text();
        return window->findChild<QToolButton *>(name)->text();
    }
    void click(const char *name) { window->findChild<QToolButton *>(name)->click(); }
    // Stores the languages, starts sending the device language and runs it to its end.
    void set()
    {
        window->applyLanguages();
        EXPECT_TRUE(rig.sim.clock.runUntil([this] { return !rig.poller.paused(); }));
    }

    WindowRig rig;
    // The window is built with the fixture, after rig, so every test starts from the rig's default
    // settings.
    DeviceLanguageWindow *window = new DeviceLanguageWindow(rig.context(), &rig.mainWindow);
};

// The defaults are the application language "UK" and the device language with ID 2, as the footers
// show.
TEST_F(LanguageWindow, defaultSettings_showEnglishTexts)
{
    EXPECT_EQ(window->windowTitle(), "Language settings");
    EXPECT_EQ(text("ApplicationPanel"), "Application languages");
    EXPECT_EQ(text("ApplicationFooter"), "Selected application language: UK");
    EXPECT_EQ(text("DevicePanel"), "DOVIK device language");
    EXPECT_EQ(text("DeviceFooter"), "DOVIK devices selected language: UK");
    EXPECT_EQ(text("TMSFMXBarButton1"), "Close");
    EXPECT_EQ(text("TMSFMXBarButton2"), "Set");
    EXPECT_EQ(text("TMSFMXSpeedButton7"), QString::fromUtf8("日本"));
    EXPECT_EQ(window->size(), QSize(637, 454));
}

// Button 3 sets LanguageID 3 and LanguageName "German" and translates this window. The device
// panel keeps its text, since it follows the device language.
TEST_F(LanguageWindow, applicationLanguage_changesOnlyThisWindowsOwnTexts)
{
    click("TMSFMXSpeedButton3"); // Deutschland
    EXPECT_EQ(window->windowTitle(), "Spracheinstellungen");
    EXPECT_EQ(text("TMSFMXBarButton1"), QString::fromUtf8("Schließen"));
    EXPECT_EQ(text("TMSFMXBarButton2"), "Einstellen");
    EXPECT_EQ(text("ApplicationFooter"),
              QString::fromUtf8("Ausgewählte Anwendung die Sprache aus: Deutschland"));
    EXPECT_EQ(text("DevicePanel"), "DOVIK device language");
    EXPECT_EQ(rig.settings.LanguageID, 3);
    EXPECT_EQ(rig.settings.LanguageName, "German");

    click("TMSFMXSpeedButton7"); // 日本
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("言語設定"));
    EXPECT_EQ(text("ApplicationFooter"), QString::fromUtf8("選択したアプリケーション言語：日本"));
    EXPECT_EQ(text("TMSFMXBarButton1"), QString::fromUtf8("を閉じる"));
}

// Button 14 is device language 7. The device texts change to it while the window title stays in
// the application language. An ID of 0, outside 1 to 7, leaves the device texts as they were.
TEST_F(LanguageWindow, deviceLanguage_isShownInItsOwnLanguage_andIdsOutsideTheListChangeNothing)
{
    click("TMSFMXSpeedButton14"); // 日本
    EXPECT_EQ(text("DevicePanel"), QString::fromUtf8("DOVIKデバイス言語"));
    EXPECT_EQ(text("DeviceFooter"), QString::fromUtf8("DOVIKデバイス選択された言語：日本"));
    EXPECT_EQ(window->windowTitle(), "Language settings");

    rig.settings.DeviceLanguageID = 0;
    window->showLanguageTexts();
    EXPECT_EQ(text("DevicePanel"), QString::fromUtf8("DOVIKデバイス言語"));
}

// Button 7 + id picks device language id. Each Set writes one request whose register 501 then
// holds id as two bytes, high byte zero. It stores the device ID and name while the application
// language stays 2, "UK". Polling resumes and refreshes, and the closed serial port gets nothing.
TEST_F(LanguageWindow, set_storesBothLanguages_andSendsTheRequestOnTheLanLink)
{
    const char *requests[] = {
        "03 06 01 F5 00 01 58 26", "03 06 01 F5 00 02 18 27", "03 06 01 F5 00 03 D9 E7",
        "03 06 01 F5 00 04 98 25", "03 06 01 F5 00 05 59 E5", "03 06 01 F5 00 06 19 E4",
        "03 06 01 F5 00 07 D8 24",
    };
    const char *names[] = {"Polish",  "English", "German",  "French",
                           "Italian", "Spanish", "Japanese"};
    rig.connectLan();
    for (int id = 1; id <= 7; ++id) {
        SCOPED_TRACE(id);
        rig.sim.lan->clearWrites();
        click(QStringLiteral("TMSFMXSpeedButton%1").arg(7 + id).toLatin1());
        set();

        ASSERT_EQ(rig.sim.lan->writes().size(), 1u);
        EXPECT_EQ(rig.sim.lan->writes().front().bytes, hex(requests[id - 1]));
        EXPECT_EQ(rig.sim.controller.read(501, 1), QByteArray("\0", 1) + char(id));
        // The controller answers nothing while it changes its language: the wait after the
        // write and the settling wait are kept.
        EXPECT_EQ(rig.sim.clock.elapsedMs() - rig.sim.lan->writes().front().timeMs, 2500);
        const IniFile stored(rig.settingsPath());
        EXPECT_EQ(stored.readInteger("SETTINGS", "DOVIK device language ID", 0), id);
        EXPECT_EQ(stored.readString("SETTINGS", "DOVIK device language Name", ""), names[id - 1]);
        EXPECT_EQ(stored.readInteger("SETTINGS", "Language ID", 0), 2);
        EXPECT_EQ(stored.readString("SETTINGS", "Language Name", ""), "UK");
        EXPECT_TRUE(rig.pollingRuns() && rig.poller.refreshing());
        EXPECT_FALSE(rig.progress.isVisible());
    }
    EXPECT_TRUE(rig.sim.meterPort->writes().empty());
}

// With no link nothing is sent and one error is raised, yet the device ID (the default 2) is still
// stored. Once the serial port is open as well, its write comes before the LAN write. The serial
// writes are joined because the request may leave in several pieces.
TEST_F(LanguageWindow, set_goesToTheSerialPortFirst_andWithNoLinkOnlyStoresAndSaysSo)
{
    rig.poller.setPolling(true);
    set();
    EXPECT_TRUE(rig.sim.lan->writes().empty());
    EXPECT_EQ(rig.errors, QStringList{"DOVIK is not connected: the device language was not sent. "
                                      "Connect to the DOVIK system first."});
    EXPECT_FALSE(rig.poller.polling() || rig.poller.refreshing());
    EXPECT_EQ(IniFile(rig.settingsPath()).readInteger("SETTINGS", "DOVIK device language ID", 0),
              2);

    ASSERT_TRUE(rig.sim.meterPort->open());
    rig.connectLan();
    set();
    ASSERT_FALSE(rig.sim.meterPort->writes().empty());
    ASSERT_EQ(rig.sim.lan->writes().size(), 1u);
    EXPECT_LT(rig.sim.meterPort->writes().front().timeMs, rig.sim.lan->writes().front().timeMs);
    QByteArray serial;
    for (const SimWrite &write : rig.sim.meterPort->writes())
        serial += write.bytes;
    EXPECT_EQ(serial, hex("03 06 01 F5 00 02 18 27"));
}

// The errors come in order: first the settings path, then the refused request.
TEST_F(LanguageWindow, unwritableSettings_areReportedWithThePath)
{
    QDir(rig.folder.path()).mkdir("velm.conf"); // a folder where the file should be
    set();
    // With no link up the request is refused as well.
    ASSERT_EQ(rig.errors.size(), 2);
    EXPECT_TRUE(rig.errors.front().contains(rig.settingsPath()));
    EXPECT_TRUE(rig.errors.back().startsWith("DOVIK is not connected"));
}

// Runs the one happening that falls due next, and what it sets off; false when none is left.
bool runNextHappening(VirtualClock &clock)
{
    int asked = 0;
    return clock.runUntil([&asked] { return asked++ > 0; });
}

// The window closed at each wait of Set in turn: the command ends there, says on which link
// the language did not reach the controller, and gives back the link, polling and the Set
// button; the window opened again sends the language on every link.
TEST(LanguageWindowClosed, atEachWaitOfSet_saysWhereTheLanguageWasNotSent_andGivesEverythingBack)
{
    // For each link setup closeAt grows by one on each pass, until Set finishes before the window
    // is closed. closes proves at least one close happened before that.
    for (const bool serial : {false, true}) {
        int closes = 0;
        for (int closeAt = 0;; ++closeAt) {
            SCOPED_TRACE(testing::Message() << (serial ? "serial and LAN" : "LAN only")
                                            << ", closed after " << closeAt);
            WindowRig rig;
            if (serial) {
                ASSERT_TRUE(rig.sim.meterPort->open());
            }
            rig.connectLan();
            QPointer<DeviceLanguageWindow> window =
                new DeviceLanguageWindow(rig.context(), &rig.mainWindow);
            window->show();
            QAction *set = window->findChild<QAction *>("Set");
            set->trigger();
            // Stops early once the poller resumes, which means Set has already finished.
            for (int happening = 0; happening < closeAt && rig.poller.paused(); ++happening)
                ASSERT_TRUE(runNextHappening(rig.sim.clock));
            if (!rig.poller.paused()) {
                EXPECT_EQ(rig.sim.lan->writes().size(), 1u);
                EXPECT_TRUE(rig.errors.isEmpty());
                EXPECT_GT(closes, 0);
                delete window;
                break;
            }
            // Some happening is still pending, so Set is caught inside one of its waits.
            ASSERT_GT(rig.sim.clock.waiting(), 0);
            // What was written before closing decides which message, if any, the close must raise.
            const bool sentOnSerial = !rig.sim.meterPort->writes().empty();
            const bool sentOnLan = !rig.sim.lan->writes().empty();
            window->close();
            ++closes;
            EXPECT_FALSE(rig.link.busy());
            EXPECT_FALSE(rig.poller.paused());
            EXPECT_TRUE(set->isEnabled());
            if (sentOnLan) {
                EXPECT_TRUE(rig.errors.isEmpty());
            } else if (sentOnSerial) {
                EXPECT_EQ(rig.errors, QStringList{"The device language was sent to DOVIK on the "
                                                  "serial line only, not on the LAN link."});
            } else {
                EXPECT_EQ(rig.errors, QStringList{"The device language was not sent to DOVIK."});
            }
            // The closed window deletes itself later, so posted deletions are flushed before
            // checking it is gone.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull());

            rig.errors.clear();
            rig.sim.lan->clearWrites();
            rig.sim.meterPort->clearWrites();
            // A fresh window on the same rig must send on every open link again, proving the close
            // left nothing held.
            window = new DeviceLanguageWindow(rig.context(), &rig.mainWindow);
            window->findChild<QAction *>("Set")->trigger();
            ASSERT_TRUE(rig.sim.clock.runUntil([&rig] { return !rig.poller.paused(); }));
            EXPECT_EQ(rig.sim.lan->writes().size(), 1u);
            EXPECT_EQ(rig.sim.meterPort->writes().empty(), !serial);
            EXPECT_TRUE(rig.errors.isEmpty());
            EXPECT_TRUE(window->findChild<QAction *>("Set")->isEnabled());
            delete window;
        }
    }
}

} // namespace
