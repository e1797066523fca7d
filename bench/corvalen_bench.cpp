// Runs the real main window on the real links against corvalen-sim and reports the figures
// that matter to a keeper's PC: how fast the window is up, how much CPU polling costs and
// how much memory the program holds.

#include "linkstate.h"
#include "mainwindow.h"
#include "meteroutputtable.h"
#include "qtdevicelink.h"
#include "realclock.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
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
    options.process(app);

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
    form.Timer1()->stop();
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
