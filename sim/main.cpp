/*
 * Command-line entry of the simulator: parses options into fault settings and loader faults,
 * builds the meter and controller simulators, serves the meter and the controller's USB port on
 * pseudo-terminals and the controller on TCP, then runs until SIGINT or SIGTERM. The shared fault
 * settings are built once and copied into each chosen port's own fault set, so reply counts are
 * kept per port. Ports are opened and links made before anything goes to stdout; the last line
 * printed is "ready", so a script can wait for it before connecting. Every failure returns through
 * `fail`, and locals are destroyed in reverse order on every exit path, which removes the links.
 */
#include "hostsupport.h"
#include "ptyhost.h"
#include "simcontroller.h"
#include "simfirmwarefiles.h"
#include "simmeter.h"
#include "tcphost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTextStream>

#include <unistd.h>

namespace {

// A per-user runtime folder when one is set; otherwise /tmp with the user id appended, so two
// users get different folders.
QString defaultLinkDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/corvalen-sim");
    return QStringLiteral("/tmp/corvalen-sim-%1").arg(::getuid());
}

// One entry per fault flag, letting one loop register every option and another set the matching
// count.
struct FaultOption
{
    const char *name;
    const char *help;
    // Member of SimFaults that gets the reply count when the flag is given.
    int SimFaults::*count;
};

const FaultOption faultOptions[] = {
    {"no-answer", "Leave requests unanswered.", &SimFaults::noAnswer},
    {"wrong-crc", "Send replies with a wrong checksum.", &SimFaults::wrongCrc},
    {"wrong-byte-count", "Send replies with a wrong byte count.", &SimFaults::wrongByteCount},
    {"wrong-function", "Send replies with another function code.", &SimFaults::wrongFunction},
    {"exception", "Refuse requests with an exception reply.", &SimFaults::exception},
    {"split", "Send replies in two pieces.", &SimFaults::split},
    {"noise", "Send noise bytes before each reply.", &SimFaults::noise},
    {"drop", "Close TCP connections instead of replying.", &SimFaults::dropConnection},
};

int fail(const QString &message)
{
    QTextStream(stderr) << "corvalen-sim: " << message << Qt::endl;
    return 1;
}

// Kept at namespace scope because both main (to register them) and readLoaderFaults (to read them)
// use the same objects.
const QCommandLineOption
    firmwareDirOption(QStringLiteral("firmware-dir"),
                      QStringLiteral("Folder where the loaders write the images they receive "
                                     "(meter-firmware.bin, controller-firmware.bin)."),
                      QStringLiteral("folder"));
const QCommandLineOption sampleFirmwareOption(
    QStringLiteral("sample-firmware"),
    QStringLiteral("Write a sample meter HEX file (CORVAL.HEX) and controller image "
                   "(CorvalEx.bin) to try the uploads with into the folder."),
    QStringLiteral("folder"));
const QCommandLineOption noPromptOption(QStringLiteral("meter-loader-no-prompt"),
                                        QStringLiteral("The meter's loader does not greet."));
// Passed on as the Latin-1 bytes of the given text, without parsing it as a number.
const QCommandLineOption
    pageSizeOption(QStringLiteral("meter-loader-page-size"),
                   QStringLiteral("Page size digits the meter's loader tells (default 128)."),
                   QStringLiteral("digits"));
const QCommandLineOption
    dropPlusOption(QStringLiteral("meter-loader-drop-plus"),
                   QStringLiteral("The meter's loader never asks for this page (from 1)."),
                   QStringLiteral("page"));
const QCommandLineOption blockAnswerOption(
    QStringLiteral("controller-loader-answer"),
    QStringLiteral("The controller's loader answers this block (from 1) with this byte in hex, "
                   "or not at all with \"none\"."),
    QStringLiteral("block:byte"));
const QCommandLineOption
    noStartOption(QStringLiteral("controller-loader-no-start"),
                  QStringLiteral("The controller's loader does not ask for the file with 0x15."));

// QSaveFile writes a temporary file and renames it only on commit, so a short write returns false
// and leaves any earlier file at that path as it was.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Small enough to upload in a few seconds each.
bool writeSampleFirmware(const QDir &folder)
{
    // Stops at the first step that fails, so the result is true only when the folder and both
    // files exist.
    return folder.mkpath(QStringLiteral(".")) &&
           writeFile(folder.absoluteFilePath(QStringLiteral("CORVAL.HEX")),
                     intelHexOf(sampleFirmwareImage(2000))) &&
           writeFile(folder.absoluteFilePath(QStringLiteral("CorvalEx.bin")),
                     sampleFirmwareImage(16000, 7));
}

// The loader fault options; false with `error` set for a value that does not parse.
bool readLoaderFaults(const QCommandLineParser &parser, SimLoaderFaults &meter,
                      SimLoaderFaults &controller, QString &error)
{
    // `meter` and `controller` keep their earlier values for every option that is not given.
    meter.noPrompt = parser.isSet(noPromptOption);
    if (parser.isSet(pageSizeOption))
        meter.pageSizeDigits = parser.value(pageSizeOption).toLatin1();
    bool ok = true;
    if (parser.isSet(dropPlusOption))
        meter.pageWithoutPlus = parser.value(dropPlusOption).toInt(&ok);
    // `ok` stays true when the option is absent, so only a non-number or a negative page is
    // refused.
    if (!ok || meter.pageWithoutPlus < 0) {
        error = QStringLiteral("bad --meter-loader-drop-plus");
        return false;
    }
    controller.noStartRequest = parser.isSet(noStartOption);
    if (parser.isSet(blockAnswerOption)) {
        // "3:06" sets block 3 answered with 0x06; "2:none" sets block 2 with no answer; "0:06",
        // "3:1FF", "3" and "3:06:1" are refused by the check below.
        const QStringList parts = parser.value(blockAnswerOption).split(QLatin1Char(':'));
        bool blockOk = false;
        const int block = parts.value(0).toInt(&blockOk);
        const QString answer = parts.value(1);
        const bool silent = answer == QLatin1String("none");
        // Starts true for "none" so that word passes without being read as hex.
        bool byteOk = silent;
        const uint byte = silent ? 0 : answer.toUInt(&byteOk, 16);
        if (parts.size() != 2 || !blockOk || block < 1 || !byteOk || byte > 0xFF) {
            error = QStringLiteral("bad --controller-loader-answer");
            return false;
        }
        controller.faultyBlock = block;
        controller.blockAnswer =
            silent ? std::nullopt : std::optional<std::uint8_t>(std::uint8_t(byte));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvalen-sim"));
    // Prefixes every log line with the time of day to the millisecond.
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{message}"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates the meter on a pseudo-terminal and the controller on TCP and on a second "
        "pseudo-terminal (its USB port)."));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Address the controller listens on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Controller TCP port; 0 picks a free one."),
                                        QStringLiteral("port"), QStringLiteral("5050"));
    const QCommandLineOption linkDirOption(QStringLiteral("link-dir"),
                                           QStringLiteral("Folder for the links to the ports."),
                                           QStringLiteral("folder"), defaultLinkDir());
    const QCommandLineOption freshOption(QStringLiteral("fresh-water"),
                                         QStringLiteral("Simulate a fresh-water tank."));
    const QCommandLineOption lateOption(QStringLiteral("late"),
                                        QStringLiteral("Send replies this much later."),
                                        QStringLiteral("ms"));
    const QCommandLineOption burstOption(
        QStringLiteral("burst"), QStringLiteral("Send this many bytes of garbage before replies."),
        QStringLiteral("bytes"));
    const QCommandLineOption repliesOption(
        QStringLiteral("fault-replies"),
        QStringLiteral("Faults affect only the first n replies of each port."),
        QStringLiteral("n"));
    const QCommandLineOption faultLinkOption(
        QStringLiteral("fault-link"),
        QStringLiteral("Port the faults act on: meter, controller-tcp, controller-usb or all."),
        QStringLiteral("port"), QStringLiteral("all"));
    parser.addOptions({hostOption, portOption, linkDirOption, freshOption, lateOption, burstOption,
                       repliesOption, faultLinkOption, firmwareDirOption, sampleFirmwareOption,
                       noPromptOption, pageSizeOption, dropPlusOption, blockAnswerOption,
                       noStartOption});
    // The fault flags take no value; each is registered from the table.
    for (const FaultOption &fault : faultOptions)
        parser.addOption({QString::fromLatin1(fault.name), QString::fromLatin1(fault.help)});
    parser.process(app);

    bool portOk = false;
    // Port 0 passes here and lets listen pick a free port; the value printed later is the one
    // bound.
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QHostAddress host(parser.value(hostOption));
    if (!portOk || port > 65535 || host.isNull())
        return fail(QStringLiteral("bad --host or --port"));

    SimFaults faults;
    // Every chosen fault, and the late and burst settings, share this one count; without
    // --fault-replies they apply to every reply.
    const int replies =
        parser.isSet(repliesOption) ? parser.value(repliesOption).toInt() : SimFaults::Always;
    for (const FaultOption &fault : faultOptions) {
        if (parser.isSet(QString::fromLatin1(fault.name)))
            faults.*fault.count = replies;
    }
    if (parser.isSet(lateOption)) {
        faults.late = replies;
        faults.lateMs = parser.value(lateOption).toInt();
    }
    if (parser.isSet(burstOption)) {
        faults.burst = replies;
        faults.burstBytes = parser.value(burstOption).toInt();
    }
    // Checked only after the ports exist, since it is matched against their fault sets.
    const QString faultLink = parser.value(faultLinkOption);

    // Quitting ends app.exec below, so main returns normally and the destructors run, removing the
    // links and restoring the signal actions.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &app, &QCoreApplication::quit);

    QElapsedTimer started;
    started.start();
    // The clock lambda holds `started` by reference; `started` is declared first, so it outlives
    // the meter.
    SimMeter meter([&started] { return started.elapsed(); },
                   parser.isSet(freshOption) ? Water::Fresh : Water::Salt);
    const QDateTime now = QDateTime::currentDateTime();
    // Keeps the local wall-clock date and time but labels them UTC, so the meter's clock shows
    // local time without any offset applied.
    meter.setClock(QDateTime(now.date(), now.time(), Qt::UTC));
    SimController controller(meter);
    // Both simulated devices start from the same clock value.
    controller.setClock(meter.clock());
    QString loaderError;
    // Read only now because the values are written into the loaders owned by the simulators just
    // built.
    if (!readLoaderFaults(parser, meter.loader().faults(), controller.loader().faults(),
                          loaderError))
        return fail(loaderError);
    if (parser.isSet(firmwareDirOption)) {
        const QDir firmwareDir(parser.value(firmwareDirOption));
        if (!firmwareDir.mkpath(QStringLiteral(".")))
            return fail(QStringLiteral("cannot make %1").arg(firmwareDir.path()));
        meter.loader().setOutputFile(
            firmwareDir.absoluteFilePath(QStringLiteral("meter-firmware.bin")));
        controller.loader().setOutputFile(
            firmwareDir.absoluteFilePath(QStringLiteral("controller-firmware.bin")));
    }
    if (parser.isSet(sampleFirmwareOption) &&
        !writeSampleFirmware(QDir(parser.value(sampleFirmwareOption))))
        return fail(QStringLiteral("cannot write the sample firmware into %1")
                        .arg(parser.value(sampleFirmwareOption)));

    PtyHost meterPort(QStringLiteral("meter"), meter.serialStream(), SimMeter::Baud);
    PtyHost usbPort(QStringLiteral("controller-usb"), controller.usbStream(),
                    SimController::UsbBaud);
    TcpHost tcp(QStringLiteral("controller-tcp"), [&controller] { return controller.tcpStream(); });
    // Names accepted by --fault-link, each tied to one port's own fault set.
    const std::pair<QString, SimFaults *> faultTargets[] = {
        {QStringLiteral("meter"), &meterPort.faults()},
        {QStringLiteral("controller-tcp"), &tcp.faults()},
        {QStringLiteral("controller-usb"), &usbPort.faults()},
    };
    // "all" is known even before the loop; any other name is known only if it matches one entry.
    bool faultLinkKnown = faultLink == QLatin1String("all");
    // The assignment copies `faults`, so each port counts its first n replies on its own.
    for (const auto &[name, target] : faultTargets) {
        if (faultLink == QLatin1String("all") || faultLink == name) {
            *target = faults;
            faultLinkKnown = true;
        }
    }
    if (!faultLinkKnown)
        return fail(QStringLiteral("unknown --fault-link %1").arg(faultLink));

    // Both terminals must be open before their slave paths are linked or printed.
    for (PtyHost *pty : {&meterPort, &usbPort}) {
        if (!pty->open())
            return fail(pty->errorString());
    }
    if (!tcp.listen(host, std::uint16_t(port)))
        return fail(tcp.errorString());

    // Built after the ports, so it is destroyed before them and its links are gone before the
    // terminals close.
    LinkDirectory links(parser.value(linkDirOption));
    if (!links.addLink(QStringLiteral("meter"), meterPort.slavePath()) ||
        !links.addLink(QStringLiteral("controller-usb"), usbPort.slavePath()))
        return fail(QStringLiteral("cannot make links in %1").arg(links.path()));

    QTextStream out(stdout);
    // Uses Qt::endl on the last line to flush, so "ready" reaches a reading script as soon as
    // everything is in place.
    out << "meter-pty " << meterPort.slavePath() << '\n'
        << "controller-usb-pty " << usbPort.slavePath() << '\n'
        << "controller-tcp " << tcp.serverAddress().toString() << ':' << tcp.serverPort() << '\n'
        << "meter-link " << links.linkPath(QStringLiteral("meter")) << '\n'
        << "controller-usb-link " << links.linkPath(QStringLiteral("controller-usb")) << '\n'
        << "ready" << Qt::endl;

    // Runs until a termination signal makes the application quit.
    return app.exec();
}
