/*
 * Tests the firmware update window on simulated devices in virtual time: loading and refusing
 * meter hex files and controller binaries, running both uploads, and what closing, destroying or
 * pressing Escape does while one runs. Most tests build a FirmwareWindowRig, load a file with
 * loadFile, call uploadFirmware and then finishUpload, which drives the simulated clock until the
 * window's CommandRunner is no longer busy. Actions meant to land inside an upload are scheduled
 * on the clock at a virtual time before the upload starts. Afterwards the tests check the memo
 * text, the buttons, the errors the rig collected, the bytes the simulated loader received, and
 * that the link is free again.
 */
#include "commandrunner.h"
#include "devicelink.h"
#include "firmwarewindow.h"
#include "inifile.h"
#include "progressinfo.h"
#include "runtask.h"
#include "settingsglobals.h"
#include "simfirmwarefiles.h"
#include "simrig.h"
#include "windowrig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>

namespace {

// The only error expected when the chosen port cannot be opened, for the meter and for the
// controller alike.
const QString PortHelp = QStringLiteral("Please set proper COM port for USB connection in "
                                        "\"Tools\" menu, then \"USB Connection Settings\" window.");

// The receivers take the meter's Modbus replies again once its loader has given up waiting:
// no upload keeps the port to itself any more.
bool meterAnswersModbus(SimRig &sim)
{
    // Running the clock past SimFirmwareLoader::IdleMs lets a loader left waiting by an upload
    // give up, so the meter runs its program and answers Modbus again.
    sim.clock.advance(SimFirmwareLoader::IdleMs + 1);
    // If no session can be taken, the result is false without anything being read; otherwise a
    // temperature request to slave 2 must come back ok on the meter port.
    std::optional<LinkSession> session = sim.link->take();
    return session && runTask(sim.clock, session->readMeterPort(modbus::frames::withSlave(
                                             modbus::frames::Temperature, 2)))
                          .ok();
}

// A firmware window as the main window opens it, on simulated devices in virtual time.
struct FirmwareWindowRig : WindowRig
{
    // Builds the window the way the main window does, with the main window as its parent and the
    // shared context of the rig.
    explicit FirmwareWindowRig(std::uint8_t deviceType)
    {
        // Polling is switched on first so the tests can see an upload stop it and so that a poll
        // cycle can hold the link.
        poller.setPollFlag(true);
        poller.setPolling(true);
        window = new FirmwareUpdateWindow(context(), deviceType, &mainWindow);
        // Closing then frees the window through a deferred delete, after which both QPointer
        // members read null.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        // The upload's runner is looked up among the window's children; if none is found it stays
        // null.
        runner = window->findChild<CommandRunner *>();
    }

    // False both while the runner is idle and once the window and its runner have been destroyed,
    // so finishUpload also ends after a test deletes the window mid-upload.
    bool uploading() const { return runner && runner->busy(); }
    // Runs the upload a click started to its end.
    void finishUpload()
    {
        // Virtual time runs until the upload ends; the expectation fails if the clock stops before
        // that.
        EXPECT_TRUE(sim.clock.runUntil([this] { return !uploading(); }));
    }

    QString memo() const { return window->findChild<QPlainTextEdit *>("Memo1")->toPlainText(); }
    QPushButton *button(const char *name) const
    {
        return window->findChild<QPushButton *>(QLatin1StringView(name));
    }
    QProgressBar *progressBar() const
    {
        return window->findChild<QProgressBar *>("TMSFMXProgressBar1");
    }

    // QPointer members turn null when the window is deleted, which the close and destroy tests
    // rely on.
    QPointer<FirmwareUpdateWindow> window;
    QPointer<CommandRunner> runner;
};

TEST(FirmwareWindow, hexFile_showsItsFullSize_andABadOneIsRefusedWithUpdateDisabled)
{
    // Before any file is loaded the memo shows the prompt and the Update button stays disabled.
    FirmwareWindowRig rig(FirmwareUpdateWindow::Meter);
    EXPECT_EQ(rig.memo(), QStringLiteral("Please load 'CORVAL.HEX' firmware file for update VELM "
                                         "program to newer version."));
    EXPECT_FALSE(rig.button("TMSFMXBarButton2")->isEnabled());

    // 4096 records of 16 bytes make 65536 bytes, the program size the memo must report.
    const QByteArray good = intelHexOf(sampleFirmwareImage(4096 * 16), 16);
    EXPECT_TRUE(rig.window->loadFile(rig.writeFile(QStringLiteral("corval.hex"), good)));
    const QString loaded = QStringLiteral("Firmware file loaded.\nProgram size: 65536 bytes.\n"
                                          "Now push Update button to write Firmware into VELM "
                                          "memory.");
    EXPECT_EQ(rig.memo(), loaded);
    EXPECT_TRUE(rig.button("TMSFMXBarButton2")->isEnabled());
    // Asking for the prompt again after a load leaves the loaded message in place.
    rig.window->showFilePrompt();
    EXPECT_EQ(rig.memo(), loaded);

    // The file ends lines with "\r\n", so after splitting on '\n' each line still ends in '\r' and
    // size() - 2 is the last checksum digit.
    QList<QByteArray> lines = good.split('\n');
    lines[6][lines[6].size() - 2] = lines[6].back() == '0' ? '1' : '0';
    const QString bad = rig.writeFile(QStringLiteral("bad.hex"), lines.join('\n'));
    EXPECT_FALSE(rig.window->loadFile(bad));
    EXPECT_EQ(rig.memo(), QStringLiteral("Firmware file not loaded.\n%1: line 7: its checksum does "
                                         "not match.")
                              .arg(bad));
    // A failed load disables Update again even though an earlier file had loaded.
    EXPECT_FALSE(rig.button("TMSFMXBarButton2")->isEnabled());
}

// All cases run in order on one window, so every refusal follows the state left by the case before
// it, and the last case must load.
TEST(FirmwareWindow, unusableControllerImages_areRefusedWithTheReason)
{
    FirmwareWindowRig rig(FirmwareUpdateWindow::Controller);
    const QString empty = rig.writeFile(QStringLiteral("empty.bin"), {});
    // One byte past the 256000-byte limit the controller accepts, while the file at 259 is exactly
    // that limit and loads.
    const QString tooLong = rig.writeFile(QStringLiteral("long.bin"), sampleFirmwareImage(256001));
    const QString missing = rig.folder.filePath(QStringLiteral("missing.bin"));
    const QString longest =
        rig.writeFile(QStringLiteral("corvalex.bin"), sampleFirmwareImage(256000));
    // The folder itself stands in the case list as the path that exists but is not a regular file.
    const struct
    {
        QString path;
        bool loads;
        QString text;
    } cases[] = {
        {empty, false, QStringLiteral("Firmware file not loaded.\n%1 is empty.").arg(empty)},
        {tooLong, false,
         QStringLiteral("Firmware file not loaded.\n%1 is 256001 bytes long; the controller "
                        "takes at most 256000 bytes.")
             .arg(tooLong)},
        {missing, false,
         QStringLiteral("Firmware file not loaded.\n%1 does not exist.").arg(missing)},
        {rig.folder.path(), false,
         QStringLiteral("Firmware file not loaded.\nCannot read %1: it is not a regular file.")
             .arg(rig.folder.path())},
        {longest, true,
         QStringLiteral("Firmware file loaded.\nProgram size: 256000 bytes.\nNow push Update "
                        "button to initiate Firmware updating...")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rig.window->loadFile(c.path), c.loads) << c.path.toStdString();
        EXPECT_EQ(rig.memo(), c.text);
        // Update is enabled exactly when the file just tried loaded.
        EXPECT_EQ(rig.button("TMSFMXBarButton2")->isEnabled(), c.loads) << c.path.toStdString();
    }
}

TEST(FirmwareWindow, fileChosenInTheDialog_isLoaded)
{
    FirmwareWindowRig rig(FirmwareUpdateWindow::Meter);
    const QString path =
        rig.writeFile(QStringLiteral("CORVAL.HEX"), intelHexOf(sampleFirmwareImage(4096), 16));

    // The Load button opens a file dialog that is a child of the window, named OpenDialog1.
    rig.button("TMSFMXBarButton1")->click();
    QPointer<QFileDialog> dialog = rig.window->findChild<QFileDialog *>("OpenDialog1");
    ASSERT_TRUE(dialog);
    dialog->selectFile(path);
    // Accepting is the dialog's answer to its OK button, a slot hidden in QFileDialog.
    static_cast<QDialog *>(dialog)->accept();

    EXPECT_TRUE(rig.memo().startsWith(
        QStringLiteral("Firmware file loaded.\nProgram size: 4096 bytes.\n")));
    EXPECT_TRUE(rig.button("TMSFMXBarButton2")->isEnabled());
    // Flushing deferred deletes shows that the dialog is freed once it has been used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST(FirmwareWindow, meterUpload_hasThePortToItselfAndGivesItBackWhenDone)
{
    FirmwareWindowRig rig(FirmwareUpdateWindow::Meter);
    const QByteArray image = sampleFirmwareImage(1600);
    ASSERT_TRUE(
        rig.window->loadFile(rig.writeFile(QStringLiteral("corval.hex"), intelHexOf(image, 16))));
    // Filled by the scheduled check; its defaults are the opposite of the values expected, so a
    // check that never ran fails every expectation.
    struct
    {
        bool linkBusy = false;
        bool loadEnabled = true;
        bool updateEnabled = true;
        bool closeEnabled = false;
    } during;
    // A poll tick or a click inside one of the upload's waits finds the link busy.
    rig.sim.clock.schedule(3000, [&] {
        during = {rig.sim.link->busy(), rig.button("TMSFMXBarButton1")->isEnabled(),
                  rig.button("TMSFMXBarButton2")->isEnabled(),
                  rig.button("TMSFMXBarButton3")->isEnabled()};
    });

    rig.window->uploadFirmware();
    rig.finishUpload();

    // While the upload runs it holds the link, Load and Update are disabled, and Close stays
    // enabled so the upload can be stopped.
    EXPECT_TRUE(during.linkBusy);
    EXPECT_FALSE(during.loadEnabled);
    EXPECT_FALSE(during.updateEnabled);
    EXPECT_TRUE(during.closeEnabled);

    EXPECT_EQ(rig.memo(), QStringLiteral("Firmware has been succesfully updated."));
    // 1600 bytes fill 12.5 pages of 128, so the loader gets 13 pages, the last ending in 1664 -
    // 1600 = 64 bytes of 0xFF.
    EXPECT_EQ(rig.sim.meter.loader().received(), image + QByteArray(64, char(0xFF)));
    EXPECT_EQ(rig.progressBar()->value(), rig.progressBar()->maximum());
    // The upload leaves polling switched off.
    EXPECT_FALSE(rig.poller.polling());
    EXPECT_FALSE(rig.sim.link->busy());
    EXPECT_TRUE(rig.button("TMSFMXBarButton2")->isEnabled());

    // Once the meter runs its program again, Modbus replies are taken without a restart.
    EXPECT_TRUE(meterAnswersModbus(rig.sim));
}

TEST(FirmwareWindow, updateAskedForDuringAnotherExchange_startsWhenTheLinkIsFree)
{
    FirmwareWindowRig rig(FirmwareUpdateWindow::Meter);
    const QByteArray image = sampleFirmwareImage(200);
    ASSERT_TRUE(
        rig.window->loadFile(rig.writeFile(QStringLiteral("corval.hex"), intelHexOf(image, 16))));
    {
        // Holding a session for this block plays a poll cycle that owns the link when the upload
        // is asked for at 10 ms.
        const std::optional<LinkSession> pollCycle = rig.sim.link->take();
        ASSERT_TRUE(pollCycle);
        rig.sim.clock.schedule(10, [&rig] { rig.window->uploadFirmware(); });
        rig.sim.clock.advance(SerialReplyWait);
        // The upload counts as running yet has written nothing while the link is held.
        EXPECT_TRUE(rig.uploading());
        EXPECT_TRUE(rig.sim.meterPort->writes().empty());
    }
    // The session was released as the block ended, so the waiting upload can now start and run
    // through.
    rig.finishUpload();

    EXPECT_EQ(rig.memo(), QStringLiteral("Firmware has been succesfully updated."));
    // 200 bytes pad to two 128-byte pages, 256 bytes, hence 56 bytes of 0xFF.
    EXPECT_EQ(rig.sim.meter.loader().received(), image + QByteArray(56, char(0xFF)));
}

TEST(FirmwareWindow, closingDuringAnUpload_stopsItThereAndThenAndFreesTheWindowAfterwards)
{
    FirmwareWindowRig rig(FirmwareUpdateWindow::Meter);
    ASSERT_TRUE(rig.window->loadFile(
        rig.writeFile(QStringLiteral("corval.hex"), intelHexOf(sampleFirmwareImage(1600), 16))));
    bool endedInTheClose = false;
    // Closing at 3300 ms lands while the loader is asked for a page; the upload must already have
    // ended when close() returns.
    rig.sim.clock.schedule(3300, [&rig, &endedInTheClose] {
        rig.window->close();
        endedInTheClose = !rig.uploading();
    });

    rig.window->uploadFirmware();
    rig.finishUpload();

    EXPECT_TRUE(endedInTheClose);
    EXPECT_EQ(rig.errors, QStringList{QStringLiteral(
                              "The upload to VELM was stopped: the VELM's program is incomplete. "
                              "Upload the firmware again before using the VELM.")});
    // By now the window is either deleted already or at least hidden.
    EXPECT_TRUE(rig.window.isNull() || !rig.window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(rig.window.isNull());
    // Some of the 13 pages, but not all of them, reached the loader before the stop.
    const qsizetype taken = rig.sim.meter.loader().received().size();
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, 13 * 128);
    // Every write to the meter port came before the stop, and another second of virtual time adds
    // none.
    const std::int64_t stoppedAt = rig.sim.clock.elapsedMs();
    rig.sim.clock.advance(1000);
    EXPECT_EQ(rig.sim.meterPort->writes().back().timeMs < stoppedAt, true);
    // Once the loader has given up, the meter answers Modbus again without a restart.
    EXPECT_TRUE(meterAnswersModbus(rig.sim));
}

// The main window takes its windows with it when it goes; an upload still running ends
// before the window's widgets go.
TEST(FirmwareWindow, windowDestroyedDuringAnUpload_endsItFirst)
{
    FirmwareWindowRig rig(FirmwareUpdateWindow::Controller);
    ASSERT_TRUE(rig.window->loadFile(
        rig.writeFile(QStringLiteral("corvalex.bin"), sampleFirmwareImage(3000))));
    // Deleting the window at 1500 ms lands while the controller upload is running.
    rig.sim.clock.schedule(1500, [&rig] { delete rig.window; });

    rig.window->uploadFirmware();
    rig.finishUpload();

    EXPECT_TRUE(rig.window.isNull());
    EXPECT_EQ(rig.errors,
              QStringList{QStringLiteral("The upload to DOVIK was stopped: the DOVIK's program is "
                                         "incomplete. Upload the firmware again before using the "
                                         "DOVIK.")});
    // The destroyed upload released the link, so a new session can be taken.
    EXPECT_TRUE(rig.sim.link->take());
}

// Closing stops an upload, so only the Close button and the title bar do: a stray Escape
// leaves it running.
TEST(FirmwareWindow, escapeDuringAnUpload_leavesItRunning)
{
    FirmwareWindowRig rig(FirmwareUpdateWindow::Meter);
    const QByteArray image = sampleFirmwareImage(300);
    ASSERT_TRUE(
        rig.window->loadFile(rig.writeFile(QStringLiteral("corval.hex"), intelHexOf(image, 16))));
    const auto pressEscape = [&rig] {
        // The key press goes straight to the window, as a stray Escape would while it has focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(rig.window, &escape);
    };
    // 3300 ms is within the meter upload.
    rig.sim.clock.schedule(3300, pressEscape);

    rig.window->uploadFirmware();
    rig.finishUpload();

    ASSERT_FALSE(rig.window.isNull());
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_EQ(rig.memo(), QStringLiteral("Firmware has been succesfully updated."));
    // 300 bytes pad to three pages, 384 bytes, hence 84 bytes of 0xFF.
    EXPECT_EQ(rig.sim.meter.loader().received(), image + QByteArray(84, char(0xFF)));
    // With no upload running, Escape does close the window.
    pressEscape();
    EXPECT_FALSE(rig.window->isVisible());
}

// Wherever an upload is stopped, the window comes back with its buttons, the link is free
// and the next upload runs to its end.
TEST(FirmwareWindow, uploadClosedAtAnyStep_isReported_andTheReopenedWindowUploadsInFull)
{
    // Both templates name the device twice through %1, filled with VELM or DOVIK in the cases
    // below.
    const QString notWritten = QStringLiteral("The upload to %1 was stopped before any of the "
                                              "firmware was written: the %1's program was not "
                                              "changed.");
    const QString incomplete = QStringLiteral("The upload to %1 was stopped: the %1's program is "
                                              "incomplete. Upload the firmware again before "
                                              "using the %1.");
    const QString velm = QStringLiteral("VELM");
    const QString dovik = QStringLiteral("DOVIK");
    // Each case closes the window at a time that falls in the named step of that device's upload
    // and expects the matching report.
    const struct
    {
        std::uint8_t type;
        std::uint32_t closeAtMs;
        const char *step;
        QString report;
    } cases[] = {
        {FirmwareUpdateWindow::Meter, 200, "switching to the loader", notWritten.arg(velm)},
        {FirmwareUpdateWindow::Meter, 1500, "waiting out the greeting", notWritten.arg(velm)},
        {FirmwareUpdateWindow::Meter, 2450, "asking the page size", notWritten.arg(velm)},
        {FirmwareUpdateWindow::Meter, 3300, "awaiting the loader's call for a page",
         incomplete.arg(velm)},
        {FirmwareUpdateWindow::Controller, 300, "settling the port",
         QStringLiteral("The firmware was not sent to DOVIK: the upload was stopped before it "
                        "began.")},
        {FirmwareUpdateWindow::Controller, 1100, "resetting the controller", notWritten.arg(dovik)},
        {FirmwareUpdateWindow::Controller, 1500, "sending the blocks", incomplete.arg(dovik)},
    };
    for (const auto &c : cases) {
        FirmwareWindowRig rig(c.type);
        // The window must survive being closed so it can be shown again and used for the second,
        // full upload.
        rig.window->setAttribute(Qt::WA_DeleteOnClose, false);
        const bool meter = c.type == FirmwareUpdateWindow::Meter;
        // 3000 bytes pad to 3072 for either device, hence the 72 fill bytes expected at 505 and
        // 508.
        const QByteArray image = sampleFirmwareImage(3000);
        ASSERT_TRUE(rig.window->loadFile(
            rig.writeFile(QStringLiteral("firmware"), meter ? intelHexOf(image, 16) : image)));
        bool endedInTheClose = false;
        rig.sim.clock.schedule(c.closeAtMs, [&rig, &endedInTheClose] {
            rig.window->close();
            endedInTheClose = !rig.uploading();
        });

        rig.window->uploadFirmware();
        rig.finishUpload();

        EXPECT_TRUE(endedInTheClose) << c.step;
        EXPECT_EQ(rig.errors, QStringList{c.report}) << c.step;

        // The device's loader gives up waiting and the device runs its program again.
        rig.sim.clock.advance(SimFirmwareLoader::IdleMs + 1);
        // Cleared so the second upload is checked for errors of its own only.
        rig.errors.clear();
        rig.window->show();
        EXPECT_TRUE(rig.button("TMSFMXBarButton1")->isEnabled()) << c.step;
        EXPECT_TRUE(rig.button("TMSFMXBarButton2")->isEnabled()) << c.step;
        EXPECT_FALSE(rig.sim.link->busy()) << c.step;

        rig.window->uploadFirmware();
        rig.finishUpload();

        EXPECT_TRUE(rig.errors.isEmpty()) << c.step << ": " << rig.errors.join('\n').toStdString();
        if (meter) {
            EXPECT_EQ(rig.memo(), QStringLiteral("Firmware has been succesfully updated."));
            EXPECT_EQ(rig.sim.meter.loader().received(), image + QByteArray(72, char(0xFF)));
        } else {
            EXPECT_TRUE(rig.memo().endsWith(QStringLiteral("Firmware updated"))) << c.step;
            EXPECT_EQ(rig.sim.controller.loader().received(), image + QByteArray(72, 0x1A));
        }
        EXPECT_TRUE(rig.button("TMSFMXBarButton1")->isEnabled()) << c.step;
        EXPECT_TRUE(rig.button("TMSFMXBarButton2")->isEnabled()) << c.step;
        EXPECT_FALSE(rig.sim.link->busy()) << c.step;
        // After the full upload the link can be taken again.
        EXPECT_TRUE(rig.sim.link->take()) << c.step;
    }
}

TEST(FirmwareWindow, portThatCannotOpen_isReportedAndNothingIsSent)
{
    for (const std::uint8_t type :
         {FirmwareUpdateWindow::Meter, FirmwareUpdateWindow::Controller}) {
        FirmwareWindowRig rig(type);
        // The port that must fail is the one the chosen device's upload uses.
        SimSerialPort *port =
            type == FirmwareUpdateWindow::Meter ? rig.sim.meterPort : rig.sim.usbPort;
        // Every open of that port now fails with this message, until it is cleared at 535.
        port->failOpen(QStringLiteral("No such file or directory"));
        const QByteArray file = type == FirmwareUpdateWindow::Meter
                                    ? intelHexOf(sampleFirmwareImage(64), 16)
                                    : sampleFirmwareImage(64);
        ASSERT_TRUE(rig.window->loadFile(rig.writeFile(QStringLiteral("firmware"), file)));

        rig.window->uploadFirmware();
        rig.finishUpload();

        EXPECT_EQ(rig.errors, QStringList{PortHelp}) << int(type);
        // The failed open leaves the port with no bytes written.
        EXPECT_TRUE(port->writes().empty()) << int(type);
        port->failOpen({});
        // The meter port is opened again so the Modbus check below has a port to read from.
        ASSERT_TRUE(rig.sim.meterPort->open());
        EXPECT_TRUE(meterAnswersModbus(rig.sim)) << int(type);
    }
}

TEST(FirmwareWindow, controllerUpload_reopensThePortAtLoaderSpeedAndSendsTheImage)
{
    FirmwareWindowRig rig(FirmwareUpdateWindow::Controller);
    // The port starts at 19200 baud; after the upload it is open at 115200, the loader's speed.
    rig.sim.link->setControllerUsbBaud(19200);
    const QByteArray image = sampleFirmwareImage(300);
    ASSERT_TRUE(rig.window->loadFile(rig.writeFile(QStringLiteral("corvalex.bin"), image)));

    rig.window->uploadFirmware();
    rig.finishUpload();

    EXPECT_EQ(rig.memo(), QStringLiteral("Saving configuration...\n\n\nFirmware updated"));
    // 300 bytes padded with 0x1A to 384 bytes, 84 fill bytes.
    EXPECT_EQ(rig.sim.controller.loader().received(), image + QByteArray(84, 0x1A));
    EXPECT_TRUE(rig.sim.usbPort->isOpen());
    EXPECT_EQ(rig.sim.usbPort->baudRate(), 115200);
    ASSERT_FALSE(rig.sim.usbPort->writes().empty());
    // The upload's first write reaches the controller 1000 ms after it starts.
    EXPECT_EQ(rig.sim.usbPort->writes().front().bytes, "#100\r");
    EXPECT_EQ(rig.sim.usbPort->writes().front().timeMs, 1000);
    EXPECT_FALSE(rig.poller.polling());
}

TEST(FirmwareWindow, portLostDuringAnUpload_isReported)
{
    FirmwareWindowRig rig(FirmwareUpdateWindow::Controller);
    ASSERT_TRUE(rig.window->loadFile(
        rig.writeFile(QStringLiteral("corvalex.bin"), sampleFirmwareImage(1000))));
    // The port closes at 1450 ms, while the controller upload is running.
    rig.sim.clock.schedule(1450, [&rig] { rig.sim.usbPort->close(); });

    rig.window->uploadFirmware();
    rig.finishUpload();

    // The memo reports which port closed; its text after the colon is left unchecked.
    EXPECT_TRUE(
        rig.memo().endsWith(QStringLiteral("\n\nThe serial port %1 closed during the upload: ")
                                .arg(rig.sim.usbPort->portName())));
    // Fewer than the image's 1000 bytes reached the controller's loader.
    EXPECT_LT(rig.sim.controller.loader().received().size(), 1000);
}

} // namespace
