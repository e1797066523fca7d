#include "firmwarewindow.h"
#include "mainwindow.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "simfirmwarefiles.h"
#include "simprocess.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileSystemWatcher>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

// Real time with the protocols' pauses cut to a fifth: the simulated devices answer within
// milliseconds and need none of the time real ones take over a reset or a save. Waits for an
// answer keep their bounds. The pauses themselves are pinned by the tests in virtual time.
class HurriedClock final : public Clock
{
public:
    HurriedClock() { connect(this, &Clock::woken, &m_real, &Clock::wake); }

    std::int64_t elapsedMs() const override { return m_real.elapsedMs(); }
    void delay(std::uint32_t ms) override
    {
        const WaitScope scope(*this);
        m_real.delay(ms / PauseDivisor);
    }
    bool waitFor(std::uint32_t ms, const std::function<bool()> &ready) override
    {
        const WaitScope scope(*this);
        return m_real.waitFor(ms, ready);
    }
    bool waitOnDevice(std::uint32_t ms, const std::function<bool(int msLeft)> &settled) override
    {
        const WaitScope scope(*this);
        return m_real.waitOnDevice(ms, settled);
    }

private:
    static constexpr std::uint32_t PauseDivisor = 5;

    RealClock m_real;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both uploads through the main window's commands, over pseudo-terminals to corvalen-sim,
// which keeps what its loaders received in files, on a clock that cuts the pauses short.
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

    HurriedClock clock;
    TForm1 form(makeQtDeviceLink(clock), folder.path());
    int wakes = 0;
    QObject::connect(&clock, &Clock::woken, [&wakes] { ++wakes; });
    QStringList errors;
    form.setErrorReporter([&](const QString &text) { errors.append(text); });

    const auto upload = [&](const char *command, const QString &fileName, const QByteArray &file) {
        form.findChild<QAction *>(QLatin1StringView(command))->trigger();
        TForm2 *window = form.findChildren<TForm2 *>().constLast();
        const QString path = folder.filePath(fileName);
        QFile source(path);
        EXPECT_TRUE(source.open(QIODevice::WriteOnly) && source.write(file) == file.size());
        source.close();
        EXPECT_TRUE(window->loadFile(path));
        window->TMSFMXBarButton2Click();
        return window->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText();
    };
    // The window is done when it has written the last byte; the simulator may still be
    // taking it in, and writes the file anew as it does. The folder is watched only meanwhile,
    // so that the wakes counted during the uploads are the serial port's.
    const auto receivedFile = [&](const QString &name, const QByteArray &expected) {
        QFileSystemWatcher receivedFolder({received});
        QObject::connect(&receivedFolder, &QFileSystemWatcher::directoryChanged, &clock,
                         &Clock::wake);
        const QString path = received + QLatin1Char('/') + name;
        clock.waitFor(SimProcess::WaitMs, [&] { return readFile(path) == expected; });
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
    // The serial port wakes the clock as the loaders' answers come, which is what ends a wait
    // for one: at least for the pages' "+" and the blocks' 0x06.
    EXPECT_GE(wakes, 3 + 2);
    EXPECT_TRUE(sim.log().contains(QStringLiteral("loader saved 256 bytes")));
}

} // namespace
