// Runs the real main window on the real links against corvalen-sim and reports the figures
// that matter to a keeper's PC: how fast the window is up, how much CPU polling costs and
// how much memory the program holds; with --firmware, how long both firmware uploads take
// next to the waits their protocols cannot do without.

#include "firmwarewindow.h"
#include "linkstate.h"
#include "mainwindow.h"
#include "meteroutputtable.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "simfirmwarefiles.h"

#include <cmath>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

// Milliseconds since this process was started by the system.
double processAgeMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray statLine = stat.readAll();
    const QList<QByteArray> fields = statLine.mid(statLine.lastIndexOf(')') + 2).split(' ');
    const double startedSeconds = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
    return (upSeconds - startedSeconds) * 1000.0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMegabytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void report(const char *what, double value, const char *unit, double goal)
{
    QTextStream(stdout) << QStringLiteral("%1: %2 %3 (goal: at most %4 %3) %5\n")
                               .arg(QLatin1StringView(what))
                               .arg(value, 0, 'f', 2)
                               .arg(QLatin1StringView(unit))
                               .arg(goal)
                               .arg(value <= goal ? QStringLiteral("ok")
                                                  : QStringLiteral("MISSED"));
}

// Milliseconds `bytes` spend on a line at `baud`, ten bits a byte.
double lineMs(double bytes, double baud)
{
    return bytes * 10.0 * 1000.0 / baud;
}

// The meter loader's waits: 500 ms after the switch, 1800 ms for the greeting, 300 ms after
// each of "u", "i" and "w"; per page the 5 ms pause after the marker, the page and the "+"
// on the line at 19200 baud, and one 1 ms poll step.
double meterProtocolMs(int pages)
{
    return 500 + 1800 + 3 * 300 + pages * (5 + lineMs(128 + 1, 19200) + 1);
}

// The controller loader's waits: the port reopened with 500 ms on either side, one reset
// request with its two 100 ms waits, 10 ms, one wake-up of 100 ms, one 100 ms poll for the
// start request, 10 ms; per block the answer polls of 10 ms that the block and its answer
// need at 115200 baud; 3000 ms after the end of the transfer.
double controllerProtocolMs(int blocks)
{
    const double answerPolls = std::ceil(lineMs(132 + 1, 115200) / 10.0);
    return 1000 + 200 + 10 + 100 + 100 + 10 + blocks * answerPolls * 10 + 3000;
}

struct Upload
{
    QString memo;
    double wallMs;
    double cpuSeconds;
};

Upload upload(TForm1 &form, const char *command, const QString &path)
{
    form.findChild<QAction *>(QLatin1StringView(command))->trigger();
    TForm2 *window = form.findChildren<TForm2 *>().constLast();
    if (!window->loadFile(path))
        qFatal("Cannot load %s", qPrintable(path));
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    window->TMSFMXBarButton2Click();
    Upload result{window->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText(),
                  double(wall.elapsed()), cpuSeconds() - cpuBefore};
    window->close();
    return result;
}

// The simulator writes what its loader took in as it goes; give it a moment for the last
// bytes.
bool receivedMatches(RealClock &clock, const QString &path, const QByteArray &expected)
{
    for (int waited = 0; waited < 5000; waited += 50) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == expected)
            return true;
        clock.delay(50);
    }
    return false;
}

void reportUpload(const char *what, const Upload &upload, double protocolMs, bool matches)
{
    QTextStream out(stdout);
    out << what << ": " << upload.memo.section(QLatin1Char('\n'), -1) << '\n';
    out << QStringLiteral("  %1 s, protocol waits %2 s: ratio %3 (goal: at most 1.1) %4\n")
               .arg(upload.wallMs / 1000, 0, 'f', 2)
               .arg(protocolMs / 1000, 0, 'f', 2)
               .arg(upload.wallMs / protocolMs, 0, 'f', 3)
               .arg(upload.wallMs / protocolMs <= 1.1 ? QStringLiteral("ok")
                                                      : QStringLiteral("MISSED"));
    out << QStringLiteral("  CPU during the upload: %1 % of one core\n")
               .arg(upload.cpuSeconds * 1000 / upload.wallMs * 100, 0, 'f', 2);
    out << "  image received by the simulator equals the source: " << (matches ? "yes" : "NO")
        << Qt::endl;
}

int firmwareBench(const QCommandLineParser &options)
{
    QTemporaryDir folder;
    QFile conf(folder.filePath(QStringLiteral("velm.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    conf.write(QStringLiteral("[AQUA]\nTYPE=1\n[VELM]\nCOM=%1\n[DOVIK]\nCOM=%2\n")
                   .arg(options.value(QStringLiteral("meter")),
                        options.value(QStringLiteral("controller-usb")))
                   .toUtf8());
    conf.close();
    const QString received = options.value(QStringLiteral("firmware-dir"));

    RealClock clock;
    TForm1 form(makeQtDeviceLink(clock), folder.path());
    form.setErrorReporter([](const QString &text) { qFatal("%s", qPrintable(text)); });

    const int records = 4096;
    const QByteArray program = sampleFirmwareImage(records * 16);
    const QString hexPath = folder.filePath(QStringLiteral("corval.hex"));
    QFile hex(hexPath);
    if (!hex.open(QIODevice::WriteOnly) || hex.write(intelHexOf(program)) < 0 || !hex.flush())
        return 1;
    hex.close();
    const Upload meter = upload(form, "VELM_FirmwareUpdate", hexPath);
    reportUpload("meter upload of 4096 HEX records (512 pages)", meter, meterProtocolMs(512),
                 receivedMatches(clock, received + QStringLiteral("/meter-firmware.bin"), program));

    const QByteArray image = sampleFirmwareImage(256000);
    const QString imagePath = folder.filePath(QStringLiteral("corvalex.bin"));
    QFile bin(imagePath);
    if (!bin.open(QIODevice::WriteOnly) || bin.write(image) != image.size() || !bin.flush())
        return 1;
    bin.close();
    const Upload controller = upload(form, "DOVIK_FirmwareUpdate", imagePath);
    reportUpload("controller upload of a 256000-byte image (2001 blocks)", controller,
                 controllerProtocolMs(2001),
                 receivedMatches(clock, received + QStringLiteral("/controller-firmware.bin"),
                                 image + QByteArray(128, 0x1A)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption(
        {QStringLiteral("meter"), QStringLiteral("Meter serial port."), QStringLiteral("path")});
    options.addOption({QStringLiteral("host"), QStringLiteral("Controller address."),
                       QStringLiteral("address"), QStringLiteral("127.0.0.1")});
    options.addOption({QStringLiteral("seconds"), QStringLiteral("Polling time measured."),
                       QStringLiteral("seconds"), QStringLiteral("60")});
    options.addOption({QStringLiteral("delay-only"),
                       QStringLiteral("Only measure the CPU used while waiting in Delay.")});
    options.addOption({QStringLiteral("firmware"),
                       QStringLiteral("Measure both firmware uploads instead of polling.")});
    options.addOption({QStringLiteral("controller-usb"),
                       QStringLiteral("Controller USB serial port."), QStringLiteral("path")});
    options.addOption({QStringLiteral("firmware-dir"),
                       QStringLiteral("The simulator's --firmware-dir."), QStringLiteral("path")});
    options.process(app);

    if (options.isSet(QStringLiteral("firmware")))
        return firmwareBench(options);

    if (options.isSet(QStringLiteral("delay-only"))) {
        RealClock clock;
        const int seconds = options.value(QStringLiteral("seconds")).toInt();
        const double cpuBefore = cpuSeconds();
        clock.delay(std::uint32_t(seconds) * 1000);
        report("CPU while waiting in Delay", (cpuSeconds() - cpuBefore) / seconds * 100.0,
               "% of one core", 1);
        return 0;
    }

    QTemporaryDir settings;
    QFile conf(settings.filePath(QStringLiteral("velm.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    conf.write(
        QStringLiteral("[AQUA]\nTYPE=1\n[VELM]\nCOM=%1\n[SETTINGS]\nDOVIK Host IP=%2\n")
            .arg(options.value(QStringLiteral("meter")), options.value(QStringLiteral("host")))
            .toUtf8());
    conf.close();

    RealClock clock;
    TForm1 form(makeQtDeviceLink(clock), settings.path());
    form.setErrorReporter([](const QString &text) { qFatal("%s", qPrintable(text)); });
    form.show();
    const auto exposed = [&] {
        return form.windowHandle() && form.windowHandle()->isExposed();
    };
    for (int waited = 0; !exposed() && waited < 10'000; waited += 5)
        clock.delay(5);
    if (!exposed())
        qFatal("The main window was not shown within 10 s.");
    const double startupMs = processAgeMs();

    // One read pass of the meter's six output programmes with both links up, run as the
    // tick after "Load from VELM" runs it. Each output waits for the clearing of both links
    // (0.5 s and 2 s) and for one serial reply (2 s); closing the LAN link adds 0.1 s.
    form.ConnectToVELMExecute();
    form.ConnectToDOVIKSystemExecute();
    form.StopTimers();
    form.findChild<QAction *>(QStringLiteral("VELMOutputParams"))->trigger();
    QWidget *outputsWindow = form.findChild<QWidget *>(QStringLiteral("Form4"));
    outputsWindow->findChild<QAction *>(QStringLiteral("LoadFromVELM"))->trigger();
    QElapsedTimer pass;
    pass.start();
    form.Timer1Timer();
    const double passMs = double(pass.elapsed());
    int outputsRead = 0;
    for (const MeterOutput &output : form.meterOutputs().MeterOutputs)
        outputsRead += output.Number != 0 ? 1 : 0;
    QTextStream(stdout) << QStringLiteral("meter outputs read: %1 of 6\n").arg(outputsRead);
    const double mandatedMs = 6.0 * (LanReplyWait + 2 * SerialReplyWait) + 100;

    // The pass closed the LAN link; polling starts afresh on both links.
    form.ConnectToVELMExecute();
    form.ConnectToDOVIKSystemExecute();

    const int seconds = options.value(QStringLiteral("seconds")).toInt();
    const double cpuBefore = cpuSeconds();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpuPercent = (cpuSeconds() - cpuBefore) / seconds * 100.0;

    QTextStream(stdout) << QStringLiteral("polled values: temperature %1, KH %2, Ca %3\n")
                               .arg(form.values().Temperature)
                               .arg(form.values().KH)
                               .arg(form.values().Ca);

    report("start-up to main window shown", startupMs, "ms", 500);
    report("CPU while polling both devices", cpuPercent, "% of one core", 1);
    report("meter outputs read pass", passMs, "ms", mandatedMs + 500);
    report("resident memory", residentMegabytes("VmRSS:"), "MB", 80);
    report("peak resident memory", residentMegabytes("VmHWM:"), "MB", 80);
    return 0;
}
