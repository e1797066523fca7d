/*
 * Drives `NetworkWindow` against the simulated rig: loading the stored settings into the controls,
 * saving them, and sending them over the TCP link or the USB port. `NetworkWindowTest` writes a
 * settings file, shows it, and points the simulated LAN at the stored wired address. Each send
 * runs to its end on the virtual clock through `finishCommand`. The tests then check the frames on
 * the wire, the registers the simulated controller holds, the settings file, and the errors
 * reported. They also check reconnect requests, faults the controller answers with, and a window
 * closed mid-send. One test repeats the USB send over a pseudo terminal with a real clock.
 */
#include "bytes.h"
#include "logcapture.h"
#include "networkwindow.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "simprocess.h"
#include "simrig.h"
#include "windowcommands.h"
#include "windowrig.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTimer>

namespace {

// The stored settings every test starts from, plus any `extra` lines. It has no active-port line,
// and no WiFi mask or gateway.
QString settingsFile(const QString &extra = {})
{
    return QStringLiteral("[SETTINGS]\n"
                          "DOVIK Host IP=192.168.1.111\n"
                          "DOVIK Host Subnet Mask=255.255.255.0\n"
                          "DOVIK Host Gateway=192.168.1.1\n"
                          "DOVIK WiFi Host IP=10.0.0.112\n"
                          "DOVIK WiFi SSID=REEF_TANK\n"
                          "DOVIK WiFi Key=s3cret-key!\n") +
           extra;
}

// Every message logged while it lives, with the frame log switched on.
struct FrameLog
{
    // Turns on the debug frame log so the capture sees every frame logged; the destructor clears
    // the rules again so later tests log as before.
    FrameLog()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("corvalen.link.frames.debug=true"));
    }
    ~FrameLog() { QLoggingCategory::setFilterRules(QString()); }

    LogCapture capture;
};

class NetworkWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file must exist before `showStoredSettings`, which fills the controls from it.
        rig.writeSettings(settingsFile().toLatin1());
        window->showStoredSettings();
        // Points the simulated LAN at the same address as the stored wired IP.
        sim.lan->setHost(QStringLiteral("192.168.1.111"));
    }

    // "Sent to DOVIK", run to its end.
    void send() const
    {
        window->sendSettings();
        // A command that never ends fails the test here rather than hanging it.
        ASSERT_TRUE(finishCommand(sim.clock, *window));
    }
    QLineEdit *edit(const char *name) const
    {
        // A missing control is reported by name, and the null return then fails at its use.
        auto *found = window->findChild<QLineEdit *>(QLatin1StringView(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QAbstractButton *port(const char *name) const
    {
        return window->findChild<QAbstractButton *>(QLatin1StringView(name));
    }
    QList<QByteArray> written(const std::vector<SimWrite> &writes) const
    {
        QList<QByteArray> frames;
        for (const SimWrite &write : writes)
            frames.append(write.bytes);
        return frames;
    }
    QByteArray controllerBlock(std::uint16_t first, std::uint16_t count) const
    {
        // An unreadable range gives an empty array, so a comparison fails instead of throwing.
        return sim.controller.read(first, count).value_or(QByteArray());
    }

    WindowRig rig;
    SimRig &sim = rig.sim;
    // Declared after `rig`, so the rig and its main window exist when the window is built. The
    // main window is its Qt parent and deletes it.
    NetworkWindow *window = new NetworkWindow(rig.context(), &rig.mainWindow);
};

// The name block for "REEF_TANK": length 09, nine characters, then 20 FF bytes, making 30 bytes or
// 15 registers.
const QByteArray reefTankName = hex("09 52 45 45 46 5F 54 41 4E 4B") + QByteArray(20, char(0xFF));

TEST_F(NetworkWindowTest, activation_showsTheSettingsFile_andDropsUnsavedEdits)
{
    EXPECT_EQ(edit("WiredIP")->text(), "192.168.1.111");
    EXPECT_EQ(edit("WifiIP")->text(), "10.0.0.112");
    // The file holds no WiFi mask or gateway, yet these fields show the wired values.
    EXPECT_EQ(edit("WifiSubnetMask")->text(), "255.255.255.0");
    EXPECT_EQ(edit("WifiGateway")->text(), "192.168.1.1");
    EXPECT_EQ(edit("SSID")->text(), "REEF_TANK");
    EXPECT_EQ(edit("Key")->echoMode(), QLineEdit::Password);
    // The key field hides its text, so the stored key is checked through the settings globals.
    EXPECT_EQ(rig.settings.WifiKey, "s3cret-key!");
    EXPECT_TRUE(port("UTPSocket")->isChecked());

    edit("SSID")->setText(QStringLiteral("unsaved"));
    port("WiFiPort")->setChecked(true);
    window->showStoredSettings();
    EXPECT_EQ(edit("SSID")->text(), "REEF_TANK");
    EXPECT_TRUE(port("UTPSocket")->isChecked());

    // A stored 2 checks the USB button. An unknown value such as 5 leaves all three unchecked.
    for (const auto &[stored, checked] : {std::pair{"2", "USBPort"}, {"5", ""}}) {
        rig.writeSettings(settingsFile(QStringLiteral("DOVIK Active Network port=") +
                                       QLatin1StringView(stored) + u'\n')
                              .toLatin1());
        window->showStoredSettings();
        for (const char *name : {"UTPSocket", "WiFiPort", "USBPort"})
            EXPECT_EQ(port(name)->isChecked(), std::string_view(name) == checked) << name;
    }
}

TEST_F(NetworkWindowTest, save_storesTheControls_orRefusesAnInvalidAddress)
{
    // Blanking the key checks that an empty value is still written, as an empty string rather than
    // a missing key.
    edit("WiredGateway")->setText(QStringLiteral("192.168.2.1"));
    edit("Key")->setText(QString());
    port("WiFiPort")->setChecked(true);

    window->findChild<QAction *>("SaveToConf")->trigger();

    EXPECT_TRUE(rig.errors.isEmpty());
    EXPECT_EQ(rig.readSettings("SETTINGS", "DOVIK Host Gateway"), "192.168.2.1");
    EXPECT_EQ(rig.readSettings("SETTINGS", "DOVIK WiFi Key"), "");
    // The WiFi port button is stored as 1.
    EXPECT_EQ(rig.readSettings("SETTINGS", "DOVIK Active Network port"), "1");
    // The WiFi gateway is written too, though the file started without it.
    EXPECT_EQ(rig.readSettings("SETTINGS", "DOVIK WiFi Host Gateway"), "192.168.1.1");
    EXPECT_EQ(rig.settings.WiredGateway, "192.168.2.1");
    EXPECT_EQ(rig.settings.ActiveNetworkPort, 1);

    // The editor lets a half-typed address stand; Save and Sent refuse it.
    edit("WifiSubnetMask")->setText(QStringLiteral("255.255.0"));
    // A valid change to another field must not be saved either: the file keeps its old wired IP.
    edit("WiredIP")->setText(QStringLiteral("10.1.1.1"));
    window->findChild<QAction *>("SentToDOVIK")->trigger();

    ASSERT_EQ(rig.errors.size(), 1);
    // The error names the port group, the field and the rejected text, in that order.
    EXPECT_TRUE(rig.errors[0].startsWith("\"WiFi port\" \"Subnet Mask\": \"255.255.0\""))
        << rig.errors[0].toStdString();
    EXPECT_EQ(rig.readSettings("SETTINGS", "DOVIK Host IP"), "192.168.1.111");
    EXPECT_TRUE(sim.lan->writes().empty());
}

TEST_F(NetworkWindowTest, settingsFileThatCannotBeWritten_stopsTheSendAndIsReported)
{
    // A folder in place of the settings file makes the file impossible to write.
    ASSERT_TRUE(QFile::remove(rig.settingsPath()));
    ASSERT_TRUE(QDir().mkpath(rig.settingsPath()));
    ASSERT_TRUE(connectLan(rig));
    sim.lan->clearWrites();
    edit("SSID")->setText(QStringLiteral("NOT_STORED"));

    send();

    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].startsWith("The network settings were not saved."));
    EXPECT_TRUE(rig.errors[0].contains(rig.settingsPath())) << rig.errors[0].toStdString();
    // The settings globals keep the old SSID, so nothing was applied when the save failed.
    EXPECT_EQ(rig.settings.WifiSSID, "REEF_TANK");
    EXPECT_TRUE(sim.lan->writes().empty());
}

TEST_F(NetworkWindowTest, sendOverTcp_fourFramesInOrder_keyNeverLogged_thenReconnects)
{
    ASSERT_TRUE(connectLan(rig));
    sim.lan->clearWrites();
    FrameLog log;

    send();

    const QList<QByteArray> frames = written(sim.lan->writes());
    ASSERT_EQ(frames.size(), 4);
    // The data starts after the 6-byte header, and the last two bytes are the CRC.
    EXPECT_EQ(frames[0].mid(6), reefTankName + frames[0].right(2));
    // The controller gets two seconds after each frame, counted from the echo where one comes.
    QList<std::int64_t> gaps;
    for (std::size_t i = 1; i < sim.lan->writes().size(); ++i)
        gaps.append(sim.lan->writes()[i].timeMs - sim.lan->writes()[i - 1].timeMs);
    EXPECT_EQ(gaps,
              (QList<std::int64_t>{2000 + simwire::TcpReplyMs, 2000 + simwire::TcpReplyMs, 2000}));
    for (const QByteArray &frame : frames)
        EXPECT_TRUE(modbus::checkCrc(frame));
    const QList<QByteArray> registers = {frames[0].first(6), frames[1].first(6), frames[2].first(6),
                                         frames[3].first(6)};
    EXPECT_EQ(registers, (QList<QByteArray>{hex("03 10 07 66 00 0F"), hex("03 10 07 76 00 0F"),
                                            hex("03 10 07 86 00 08"), hex("03 10 07 9E 00 08")}));
    // 0766, 0776, 0786 and 079E are registers 1894, 1910, 1926 and 1950, read back from the
    // simulated controller.
    EXPECT_EQ(controllerBlock(1894, 15), reefTankName);
    // 0B is the length 11 of "s3cret-key!", followed by 18 FF bytes to make 30 bytes.
    EXPECT_EQ(controllerBlock(1910, 15), hex("0B") + "s3cret-key!" + QByteArray(18, char(0xFF)));
    // The WiFi mask and gateway sent are the ones shown in the controls.
    EXPECT_EQ(controllerBlock(1926, 8), hex("0A 00 00 70 FF FF FF 00 C0 A8 01 01 00 00 00 00"));
    EXPECT_EQ(controllerBlock(1950, 8), hex("C0 A8 01 6F FF FF FF 00 C0 A8 01 01 00 00 00 00"));
    // After a TCP send the window asks once for a reconnect, and polling runs again.
    EXPECT_EQ(rig.connectCommands, 1);
    EXPECT_TRUE(rig.pollingRuns());
    EXPECT_FALSE(rig.progress.isVisible());
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();

    ASSERT_GE(log.capture.lines().size(), 4) << "the frame log was not captured";
    // The key must appear in no log line, neither as text nor as the spaced hex of its bytes.
    const QString keyHex = QString::fromLatin1(QByteArray("s3cret").toHex(' '));
    for (const QString &line : log.capture.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(keyHex, Qt::CaseInsensitive)) << line.toStdString();
    }
}

TEST_F(NetworkWindowTest, sendOverUsb_whenTheLinkIsDownAndUsbIsChosen)
{
    // With no TCP link connected, choosing USB sends the frames over the USB port.
    port("USBPort")->setChecked(true);
    edit("SSID")->setText(QStringLiteral("HOME_NETWORK"));

    send();

    const QList<QByteArray> frames = written(sim.usbPort->writes());
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(frames[0].mid(6, 30),
              hex("0C 48 4F 4D 45 5F 4E 45 54 57 4F 52 4B") + QByteArray(17, char(0xFF)));
    // USB is stored as 2 but sent in byte 21 as 1.
    EXPECT_EQ(frames[3].at(21), 1) << "the USB choice goes out as the WiFi port";
    for (const QByteArray &frame : frames)
        EXPECT_TRUE(modbus::checkCrc(frame));
    EXPECT_EQ(controllerBlock(1950, 8).back(), 1);
    EXPECT_EQ(rig.progress.statusText(), "Sended via USB");
    EXPECT_EQ(rig.readSettings("SETTINGS", "DOVIK Active Network port"), "2");
    // A USB send asks for no reconnect.
    EXPECT_EQ(rig.connectCommands, 0);
    EXPECT_TRUE(rig.errors.isEmpty());
}

TEST_F(NetworkWindowTest, nothingToSendOn_savesAndRefuses_orSaysTheUsbPortWouldNotOpen)
{
    edit("SSID")->setText(QStringLiteral("SAVED_ANYWAY"));
    // With the LAN down and the UTP socket chosen, the settings are still saved before the send is
    // refused.
    send();
    EXPECT_EQ(rig.readSettings("SETTINGS", "DOVIK WiFi SSID"), "SAVED_ANYWAY");
    EXPECT_EQ(rig.errors, QStringList{"DOVIK is not connected: the network configuration was not "
                                      "sent. Connect to the DOVIK system first."})
        << rig.errors.join('\n').toStdString();

    rig.errors.clear();
    // The USB port is made to fail to open, and the reason must reach the user's error.
    sim.usbPort->failOpen(QStringLiteral("Permission denied"), true);
    port("USBPort")->setChecked(true);
    send();
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].contains("Permission denied"));
    EXPECT_TRUE(sim.usbPort->writes().empty());
    EXPECT_TRUE(sim.lan->writes().empty());
}

TEST_F(NetworkWindowTest, framesTheControllerDoesNotConfirm_areListedAfterTheSend)
{
    struct Case
    {
        const char *name;
        std::function<void(SimFaults &)> arm;
        int nameWrites;
        int totalWrites;
        const char *message;
    };
    // A wrong echo makes each echoed frame go out five times, then the two unechoed frames once: 5
    // + 5 + 2. Silence gives each frame one write, yet both echoed frames go unconfirmed. A drop
    // on the first write leaves the other three listed as not sent.
    const Case cases[] = {
        {"always the wrong echo", [](SimFaults &f) { f.wrongByteCount = SimFaults::Always; }, 5,
         5 + 5 + 2, "The controller did not confirm: WiFi name, WiFi key."},
        {"silent", [](SimFaults &f) { f.noAnswer = SimFaults::Always; }, 1, 4,
         "The controller did not confirm: WiFi name, WiFi key."},
        {"connection dropped", [](SimFaults &f) { f.dropConnection = 1; }, 1, 1,
         "The controller did not confirm: WiFi name.\nThe link to the controller was lost; "
         "not sent: WiFi key, WiFi addresses, wired addresses."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.errors.clear();
        sim.lan->faults() = {};
        ASSERT_TRUE(connectLan(rig));
        sim.lan->clearWrites();
        c.arm(sim.lan->faults());

        send();

        const QList<QByteArray> frames = written(sim.lan->writes());
        EXPECT_EQ(frames.size(), c.totalWrites);
        // Counts the writes identical to the first frame, which is how many times the name frame
        // went out.
        EXPECT_EQ(frames.count(frames.value(0)), c.nameWrites);
        EXPECT_EQ(rig.errors, QStringList{QLatin1StringView(c.message)});
        EXPECT_FALSE(rig.progress.isVisible());
    }
}

// The window is only hidden when it closes: whatever a send under way held is given back,
// so it comes back as before.
TEST_F(NetworkWindowTest, closedDuringASend_comesBackWithItsButtonsAndEscape_andSendsAgain)
{
    ASSERT_TRUE(connectLan(rig));
    const auto enabled = [this](const char *action) {
        return window->findChild<QAction *>(QLatin1StringView(action))->isEnabled();
    };
    const auto pressEscape = [this] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &escape);
    };
    window->show();
    window->sendSettings();
    // Two writes means the name frame is done and the key frame is waiting for its echo.
    ASSERT_TRUE(sim.clock.runUntil([this] { return sim.lan->writes().size() == 2; }));
    pressEscape();
    // Escape does not close the window while a send runs, and Save is disabled until the send
    // ends.
    EXPECT_TRUE(window->isVisible()) << "Escape does not stop a send";
    EXPECT_FALSE(enabled("SaveToConf"));

    window->findChild<QAction *>("CloseForm")->trigger();

    EXPECT_FALSE(window->isVisible());
    // Closing ends the send and frees the link. The key frame is reported unconfirmed and the last
    // two frames as not sent. No reconnect is asked for.
    EXPECT_FALSE(sim.link->busy());
    EXPECT_EQ(rig.errors,
              QStringList{"The controller did not confirm: WiFi key.\nThe window was closed; not "
                          "sent to DOVIK: WiFi addresses, wired addresses."});
    EXPECT_EQ(rig.connectCommands, 0);

    window->show();
    // Reshown, the window has its actions back, and Escape closes it again.
    EXPECT_TRUE(enabled("SaveToConf"));
    EXPECT_TRUE(enabled("SentToDOVIK"));
    pressEscape();
    EXPECT_FALSE(window->isVisible());

    window->show();
    rig.errors.clear();
    sim.lan->clearWrites();
    send();
    EXPECT_EQ(sim.lan->writes().size(), 4u);
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
    // A full send after the cancelled one asks for a reconnect exactly once.
    EXPECT_EQ(rig.connectCommands, 1);
    EXPECT_TRUE(enabled("SentToDOVIK"));
}

TEST(NetworkWindowEndToEnd, sendOverTheUsbPseudoTerminal)
{
    // A separate process plays the controller behind a pseudo terminal, so the real Qt serial link
    // and a real clock are used.
    SimProcess process;
    ASSERT_TRUE(process.isReady()) << process.log().toStdString();
    RealClock clock;
    const std::unique_ptr<DeviceLink> link = makeQtDeviceLink(clock);
    link->setPortName(Route::ControllerUsb, process.linkDir() + QStringLiteral("/controller-usb"));
    WindowRig rig(*link);
    rig.writeSettings(settingsFile(QStringLiteral("DOVIK Active Network port=2\n")).toLatin1());
    NetworkWindow window(rig.context());
    window.showStoredSettings();
    QEventLoop loop;
    QObject::connect(commandRunner(window), &CommandRunner::finished, &loop, &QEventLoop::quit);
    // The loop ends when the runner finishes or after one minute at most.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);

    window.sendSettings();
    // If the send already ended, `finished` has been emitted, and waiting would sit out the full
    // minute.
    if (commandRunner(window)->busy())
        loop.exec();

    ASSERT_FALSE(commandRunner(window)->busy()) << "the send did not end within a minute";

    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join('\n').toStdString();
    const QString log = process.log();
    // The controller process logs each write request it receives. All four registers must appear
    // as function 16 writes to slave 3.
    for (const char *request :
         {"reg 1894 count 15", "reg 1910 count 15", "reg 1926 count 8", "reg 1950 count 8"}) {
        EXPECT_TRUE(log.contains(QStringLiteral("controller-usb: slave 3 fn 16 ") +
                                 QLatin1StringView(request)))
            << request << "\n"
            << log.toStdString();
    }
}

} // namespace
