#include "commandrunner.h"
#include "firmwarewindow.h"
#include "mainwindow.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "simfirmwarefiles.h"
#include "simprocess.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Far less than the meter loader's bound on its wait for each page's "+" (minutes), far more
// than the uploads' own pauses (seconds).
constexpr int UploadLimitMs = 30'000;

// Runs the event loop until `done` holds, for at most `limitMs`.
bool runUntil(const std::function<bool()> &done, int limitMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(10);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both uploads through the main window's commands, over pseudo-terminals to corvalen-sim,
// which keeps what its loaders received in files, in real time.
TEST(FirmwareEndToEnd, bothUploads_reachTheSimulatedLoadersByteForByte)
{
    QTemporaryDir folder;
    const QString received = folder.filePath(QStringLiteral("received"));
    SimProcess sim({QStringLiteral("--firmware-dir"), received});
    ASSERT_TRUE(sim.isReady()) << sim.log().toStdString();

    QFile settings(folder.filePath(QStringLiteral("velm.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[AQUA]\nTYPE=1\n[VELM]\nCOM=" + sim.meterPort().toUtf8() +
                   "\n[DOVIK]\nCOM=" + sim.controllerUsbPort().toUtf8() + "\n");
    settings.close();

    RealClock clock;
    MainWindow form(makeQtDeviceLink(clock), folder.path());
    QStringList errors;
    form.setErrorReporter([&](const QString &text) { errors.append(text); });

    const auto upload = [&](const char *command, const QString &fileName, const QByteArray &file) {
        form.findChild<QAction *>(QLatin1StringView(command))->trigger();
        FirmwareUpdateWindow *window = form.findChildren<FirmwareUpdateWindow *>().constLast();
        const QString path = folder.filePath(fileName);
        QFile source(path);
        EXPECT_TRUE(source.open(QIODevice::WriteOnly) && source.write(file) == file.size());
        source.close();
        EXPECT_TRUE(window->loadFile(path));
        window->uploadFirmware();
        // Each wait for an answer ends as the serial port wakes the clock with it; were it
        // waited out, the meter's pages would take minutes each.
        const CommandRunner *runner = window->findChild<CommandRunner *>();
        EXPECT_TRUE(runUntil([runner] { return !runner->busy(); }, UploadLimitMs)) << command;
        return window->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText();
    };
    // The window is done when it has written the last byte; the simulator may still be
    // taking it in, and writes the file anew as it does.
    const auto receivedFile = [&](const QString &name, const QByteArray &expected) {
        const QString path = received + QLatin1Char('/') + name;
        runUntil([&] { return readFile(path) == expected; }, SimProcess::WaitMs);
        return readFile(path);
    };

    const QByteArray program = sampleFirmwareImage(300);
    EXPECT_EQ(upload("VELM_FirmwareUpdate", QStringLiteral("corval.hex"), intelHexOf(program, 16)),
              QStringLiteral("Firmware has been succesfully updated."));
    EXPECT_EQ(
        receivedFile(QStringLiteral("meter-firmware.bin"), program + QByteArray(84, char(0xFF))),
        program + QByteArray(84, char(0xFF)));

    const QByteArray image = sampleFirmwareImage(200, 9);
    EXPECT_TRUE(upload("DOVIK_FirmwareUpdate", QStringLiteral("corvalex.bin"), image)
                    .endsWith(QStringLiteral("Firmware updated")));
    EXPECT_EQ(receivedFile(QStringLiteral("controller-firmware.bin"), image + QByteArray(56, 0x1A)),
              image + QByteArray(56, 0x1A));

    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(sim.log().contains(QStringLiteral("loader saved 256 bytes")));
}

} // namespace
