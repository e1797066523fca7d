// Measures Corvalen against the goals that matter to a keeper's PC and prints one row per
// figure: what was measured, the goal, and "ok" or "MISSED". bench/run runs each part in a
// process of its own:
//   --startup       Corvalen started next to a main window showing one QLabel and an empty
//                   one, all real programs, timed from their start until their window is
//                   mapped and painted
//   --poll          CPU and memory while the main window polls both simulated devices
//   --exchanges     the poll cycle, a command's wait for the link, and the loads of the
//                   meter's outputs, the controller's outputs and the alert messages
//   --uploads       both firmware uploads over paced cables to simulated loaders, the wait for
//                   a loader that never asks, and sx sending the same image to rx as a peer;
//                   with --drop-tail N the cables lose each image's last N bytes

#include "benchreport.h"
#include "commandrunner.h"
#include "firmwarewindow.h"
#include "linkstate.h"
#include "mainwindow.h"
#include "measurementlog.h"
#include "meteroutputtable.h"
#include "processfigures.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "simfirmwarefiles.h"
#include "trafficobserver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char **environ;

namespace {

std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double residentMegabytes()
{
    return processStatusMb(QCoreApplication::applicationPid(), "VmRSS").value_or(-1);
}

QString number(double value, int decimals = 2)
{
    return QString::number(value, 'f', decimals);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    qWarning("Cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
    return false;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The settings the bench gives the program: a salt-water tank, so no first-start question.
QByteArray settingsText(const QString &meterPort, const QString &controllerPort,
                        const QString &controllerHost)
{
    return QStringLiteral("[AQUA]\nTYPE=1\n[VELM]\nCOM=%1\n[DOVIK]\nCOM=%2\n"
                          "[SETTINGS]\nDOVIK Host IP=%3\n")
        .arg(meterPort, controllerPort, controllerHost)
        .toUtf8();
}

// Runs the event loop until `done` holds or `ms` have passed; whether it holds. The program's
// commands and cycles run on in the loop: the bench waits for their end here, asleep while
// nothing happens, so that the CPU measured is the program's.
bool runEventsUntil(const std::function<bool()> &done, int ms)
{
    // Its timeout wakes the wait at the deadline.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(ms);
    while (!done() && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The main window as the program builds it, measurement log included, on the real links.
struct Program
{
    explicit Program(const QString &settingsFolder)
        : form(makeQtDeviceLink(clock), settingsFolder)
    {
        form.setMeasurementLog(std::make_unique<MeasurementLog>(
            settingsFolder, clock, QDateTime::currentMSecsSinceEpoch() - clock.elapsedMs()));
        form.setErrorReporter([](const QString &text) { qFatal("%s", qPrintable(text)); });
    }

    void showAndWait()
    {
        form.show();
        const auto exposed = [this] {
            return form.windowHandle() && form.windowHandle()->isExposed();
        };
        if (!runEventsUntil(exposed, 10'000))
            qFatal("The main window was not shown within 10 s.");
    }

    RealClock clock;
    MainWindow form;
};

// ---- Start-up ----

struct StartFigures
{
    double wallMs = 0;
    double cpuMs = 0;
};

// CPU time of every thread of process `pid` so far, to the nanosecond.
double processCpuMs(pid_t pid)
{
    return processRunTimeNs(pid).value_or(0) / 1e6;
}

xcb_atom_t internAtom(xcb_connection_t *x, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        x, xcb_intern_atom(x, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Starts `command` and times it until its first top-level window is shown: mapped, and
// painted, which the program does on the window's first exposure. A ping sent to the window
// once it is mapped is answered after that, as a program handles its events in order; windows
// of its own that are no top-level window of the program do not answer. The CPU time is what
// the program used up to the answer. The program is ended afterwards.
std::optional<StartFigures> timeStart(const QStringList &command)
{
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([x] { xcb_disconnect(x); });
    if (xcb_connection_has_error(x)) {
        qWarning("No X display to watch.");
        return std::nullopt;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const xcb_atom_t protocols = internAtom(x, "WM_PROTOCOLS");
    const xcb_atom_t ping = internAtom(x, "_NET_WM_PING");
    // Windows being mapped, and the answers to pings, which go to the root window for those
    // who watch its structure.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    std::vector<QByteArray> arguments;
    for (const QString &argument : command)
        arguments.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const std::int64_t startedNs = monotonicNs();
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        qWarning("Cannot start %s", argv[0]);
        return std::nullopt;
    }

    std::vector<xcb_window_t> pinged;
    std::optional<StartFigures> figures;
    pollfd display{xcb_get_file_descriptor(x), POLLIN, 0};
    while (!figures && monotonicNs() - startedNs < 30'000'000'000LL &&
           waitpid(pid, nullptr, WNOHANG) == 0) {
        ::poll(&display, 1, 100);
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            const auto type = event->response_type & 0x7F;
            const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (type == XCB_MAP_NOTIFY && !mapped->override_redirect) {
                pinged.push_back(mapped->window);
                xcb_client_message_event_t request{};
                request.response_type = XCB_CLIENT_MESSAGE;
                request.format = 32;
                request.window = mapped->window;
                request.type = protocols;
                request.data.data32[0] = ping;
                request.data.data32[2] = mapped->window;
                xcb_send_event(x, 0, mapped->window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char *>(&request));
                xcb_flush(x);
            } else if (type == XCB_CLIENT_MESSAGE && message->data.data32[0] == ping &&
                       std::find(pinged.begin(), pinged.end(), message->data.data32[2]) !=
                           pinged.end() &&
                       !figures) {
                figures = StartFigures{double(monotonicNs() - startedNs) / 1e6, processCpuMs(pid)};
            }
            std::free(event);
        }
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (!figures)
        qWarning("%s showed no window within 30 s.", argv[0]);
    return figures;
}

// Medians of a program's starts.
struct StartMedians
{
    std::vector<double> wallMs;
    std::vector<double> cpuMs;

    double wall() const { return median(wallMs); }
    double cpu() const { return median(cpuMs); }
};

int startupBench(const QCommandLineParser &options)
{
    QTemporaryDir settings;
    if (!writeFile(settings.filePath(QStringLiteral("velm.conf")),
                   settingsText(QString(), QString(), QStringLiteral("127.0.0.1"))))
        return 1;
    const QString yardstick =
        QCoreApplication::applicationDirPath() + QStringLiteral("/corvalen-yardstick");
    // The program first, then the window with a label, then the empty one.
    const std::vector<QStringList> commands = {
        {options.value(QStringLiteral("program")), QStringLiteral("--settings-dir"),
         settings.path()},
        {yardstick, QStringLiteral("--label")},
        {yardstick},
    };
    const int runs = options.value(QStringLiteral("runs")).toInt();

    // A first start of each fills the system's caches and creates the program's files.
    for (const QStringList &command : commands) {
        if (!timeStart(command))
            return 1;
    }
    std::vector<StartMedians> figures(commands.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const std::optional<StartFigures> started = timeStart(commands[i]);
            if (!started)
                return 1;
            figures[i].wallMs.push_back(started->wallMs);
            figures[i].cpuMs.push_back(started->cpuMs);
        }
    }
    const StartMedians &program = figures[0];
    const StartMedians &label = figures[1];
    const StartMedians &empty = figures[2];
    const double wallRatio = program.wall() / label.wall();
    row(QStringLiteral("Start-up to the main window shown"),
        QStringLiteral("%1 ms against %2 ms for a main window showing one QLabel = %3 x, and %4 "
                       "ms for an empty QMainWindow = %5 x; CPU %6 ms against %7 ms = %8 x, and "
                       "%9 ms = %10 x (medians of %11 alternate starts)")
            .arg(number(program.wall(), 0), number(label.wall(), 0), number(wallRatio),
                 number(empty.wall(), 0), number(program.wall() / empty.wall()),
                 number(program.cpu(), 0), number(label.cpu(), 0),
                 number(program.cpu() / label.cpu()), number(empty.cpu(), 0))
            .arg(number(program.cpu() / empty.cpu()))
            .arg(runs),
        QStringLiteral("at most 1.5 x the one-QLabel window's time"), wallRatio <= 1.5);
    return 0;
}

// ---- Polling ----

// CPU per poll cycle of the window while a cycle still waited out every reply's whole wait
// (version 6.23): all its CPU over 180 s of polling divided by the cycles polled, measured
// side by side with the figures of this version on the machine the goals were set on.
constexpr double CpuPerCycleBeforeMs = 12.5;
constexpr double CpuPerCycleBeforeWithWindowsMs = 53.7;

int pollBench(const QCommandLineParser &options)
{
    QTemporaryDir settings;
    if (!writeFile(settings.filePath(QStringLiteral("velm.conf")),
                   settingsText(options.value(QStringLiteral("meter")), QString(),
                                options.value(QStringLiteral("host")))))
        return 1;
    const bool windowsOpen = options.isSet(QStringLiteral("log-and-monitor"));
    const int seconds = options.value(QStringLiteral("seconds")).toInt();

    Program program(settings.path());
    program.showAndWait();
    if (windowsOpen) {
        program.form.findChild<QAction *>(QStringLiteral("MeasurementLog"))->trigger();
        program.form.findChild<QAction *>(QStringLiteral("TrafficMonitor"))->trigger();
    }
    program.form.connectToMeter();
    program.form.connectToController();

    int cycles = 0;
    QObject::connect(&program.form.poller(), &Poller::cycleEnded, [&cycles] { ++cycles; });
    const double cpuBefore = cpuSeconds();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    const double cpuUsed = cpuSeconds() - cpuBefore;
    const double cpuPercent = cpuUsed / seconds * 100.0;
    const double megabytes = residentMegabytes();

    // Figures of a program that lost its devices would flatter it.
    const MeasuredValues &values = program.form.values();
    const bool bothPolled = values.Temperature != 0 && values.KH != 0;
    const QString how =
        windowsOpen ? QStringLiteral(", the log and the traffic monitor open") : QString();
    const QString polled = bothPolled ? QString() : QStringLiteral(" [a device gave no values]");
    const double cpuGoal = windowsOpen ? 0.2 : 0.1;
    row(QStringLiteral("CPU while polling both devices%1").arg(how),
        QStringLiteral("%1 % of a core over %2 s%3")
            .arg(number(cpuPercent, 3))
            .arg(seconds)
            .arg(polled),
        QStringLiteral("at most %1 %").arg(cpuGoal), verdict(bothPolled, cpuPercent <= cpuGoal));
    // All the window's CPU, its display tick included, over the cycles polled meanwhile. The
    // goal is the figure measured before a cycle ended at its last answer, when a cycle took
    // about 12 s.
    const double perCycleGoal = windowsOpen ? CpuPerCycleBeforeWithWindowsMs : CpuPerCycleBeforeMs;
    const double perCycleMs = cycles > 0 ? cpuUsed * 1000 / cycles : 0;
    row(QStringLiteral("CPU per poll cycle%1").arg(how),
        QStringLiteral("%1 ms over %2 cycles%3").arg(number(perCycleMs, 2)).arg(cycles).arg(polled),
        QStringLiteral("at most %1 ms").arg(perCycleGoal),
        verdict(bothPolled && cycles > 0, perCycleMs <= perCycleGoal));
    const double memoryGoal = windowsOpen ? 50 : 45;
    row(QStringLiteral("Resident memory after %1 s polling%2").arg(seconds).arg(how),
        QStringLiteral("%1 MB%2").arg(number(megabytes, 1), polled),
        QStringLiteral("at most %1 MB").arg(memoryGoal),
        verdict(bothPolled && megabytes > 0, megabytes <= memoryGoal));
    return 0;
}

// ---- Exchanges ----

// When each cycle began: the poller's first frame of it.
class CycleWatch final : public TrafficObserver
{
public:
    explicit CycleWatch(MainWindow &form)
        : m_form(form)
    {
        form.link().setTrafficObserver(this);
        QObject::connect(&form.poller(), &Poller::cycleEnded, &form, [this] {
            if (m_startedNs)
                m_cycleMs.push_back(double(monotonicNs() - *std::exchange(m_startedNs, {})) / 1e6);
        });
    }
    ~CycleWatch() override { m_form.link().setTrafficObserver(nullptr); }

    void bytesSent(TrafficLink, QByteArrayView, std::int64_t) override
    {
        if (!m_startedNs && m_form.poller().ticking()) {
            m_startedNs = monotonicNs();
            if (m_onStart)
                std::exchange(m_onStart, {})();
        }
    }
    void bytesReceived(TrafficLink, QByteArrayView, std::int64_t) override {}
    void replyMissing(TrafficLink, std::int64_t) override {}

    // Runs `action` as the next cycle writes its first frame.
    void atNextCycleStart(std::function<void()> action) { m_onStart = std::move(action); }
    const std::vector<double> &cycleMs() const { return m_cycleMs; }

private:
    MainWindow &m_form;
    std::optional<std::int64_t> m_startedNs;
    std::function<void()> m_onStart;
    std::vector<double> m_cycleMs;
};

// Triggers `action` of `window` and returns the milliseconds until the window's command has
// ended, or nothing when it did not end within `limitMs`.
std::optional<double> commandMs(QWidget *window, const QString &action, int limitMs)
{
    auto *runner = window
                       ? window->findChild<CommandRunner *>(QString(), Qt::FindDirectChildrenOnly)
                       : nullptr;
    auto *trigger = window ? window->findChild<QAction *>(action) : nullptr;
    if (!runner || !trigger) {
        qWarning("No command %s in %s", qPrintable(action),
                 window ? qPrintable(window->objectName()) : "a missing window");
        return std::nullopt;
    }
    bool ended = false;
    const QMetaObject::Connection connection =
        QObject::connect(runner, &CommandRunner::finished, [&ended] { ended = true; });
    const std::int64_t startedNs = monotonicNs();
    trigger->trigger();
    const bool done = runEventsUntil([&ended] { return ended; }, limitMs);
    QObject::disconnect(connection);
    if (!done)
        return std::nullopt;
    return double(monotonicNs() - startedNs) / 1e6;
}

QString milliseconds(std::optional<double> ms)
{
    return ms ? QStringLiteral("%1 ms").arg(number(*ms, 0)) : QStringLiteral("did not end");
}

// The poll cycle and the commands a user gives while both devices are polled, against a
// simulator whose meter answers in 50 ms: each wait should end at its answer.
int exchangesBench(const QCommandLineParser &options)
{
    QTemporaryDir settings;
    if (!writeFile(settings.filePath(QStringLiteral("velm.conf")),
                   settingsText(options.value(QStringLiteral("meter")), QString(),
                                options.value(QStringLiteral("host")))))
        return 1;
    Program program(settings.path());
    MainWindow &form = program.form;
    program.showAndWait();
    form.connectToMeter();
    form.connectToController();
    CycleWatch cycles(form);
    constexpr int measuredCycles = 20;
    if (!runEventsUntil([&cycles] { return cycles.cycleMs().size() >= measuredCycles; }, 120'000))
        qWarning("Only %zu poll cycles within 120 s.", cycles.cycleMs().size());
    const bool bothPolled = form.values().Temperature != 0 && form.values().KH != 0;
    reportMedian(QStringLiteral("Poll cycle of both devices, the meter answering in 50 ms%1")
                     .arg(bothPolled ? QString() : QStringLiteral(" [a device gave no values]")),
                 cycles.cycleMs(), "ms", 500, 1, bothPolled);

    // "Connect to DOVIK" while connected sends nothing: the time from the click to its end is
    // its wait for the link.
    const double cycleMs = median(cycles.cycleMs());
    std::vector<double> waits;
    QStringList waitTexts;
    for (const auto &[phase, offsetMs] : {std::pair{"start", 0.0}, std::pair{"middle", cycleMs / 2},
                                          std::pair{"end", std::max(0.0, cycleMs - 5)}}) {
        std::optional<double> waited;
        bool clicked = false;
        cycles.atNextCycleStart([&, offset = offsetMs] {
            QTimer::singleShot(int(offset), Qt::PreciseTimer, &form, [&] {
                clicked = true;
                waited = commandMs(&form, QStringLiteral("ConnectToDOVIKSystem"), 30'000);
            });
        });
        runEventsUntil([&clicked, &waited] { return clicked && waited.has_value(); }, 60'000);
        waitTexts.append(
            QStringLiteral("%1 %2").arg(QLatin1StringView(phase), milliseconds(waited)));
        waits.push_back(waited.value_or(1e9));
    }
    const double longestWait = *std::max_element(waits.begin(), waits.end());
    row(QStringLiteral("A command's wait for the link, clicked at the start, middle and end of a "
                       "poll cycle"),
        QStringLiteral("at most %1 ms (%2)").arg(number(longestWait, 0), waitTexts.join(u", ")),
        QStringLiteral("at most 600 ms"), verdict(longestWait < 1e9, longestWait <= 600));

    // "Load from VELM" runs at the next poll tick, over the meter's own port.
    form.findChild<QAction *>(QStringLiteral("VELMOutputParams"))->trigger();
    QWidget *meterOutputs = form.findChild<QWidget *>(QStringLiteral("Form4"));
    const std::optional<double> meterLoad =
        commandMs(meterOutputs, QStringLiteral("LoadFromVELM"), 120'000);
    int outputsRead = 0;
    for (const MeterOutput &output : form.meterOutputs().MeterOutputs)
        outputsRead += output.Number != 0 ? 1 : 0;
    row(QStringLiteral("\"Load from VELM\" of 6 output records, from the click"),
        QStringLiteral("%1, %2 of 6 read").arg(milliseconds(meterLoad)).arg(outputsRead),
        QStringLiteral("all 6 read within 2000 ms"),
        verdict(meterLoad && outputsRead == 6, meterLoad && *meterLoad <= 2000));
    meterOutputs->close();
    // The read pass over both links ends by closing the controller's.
    commandMs(&form, QStringLiteral("ConnectToDOVIKSystem"), 30'000);

    form.findChild<QAction *>(QStringLiteral("DOVIKOutputParams"))->trigger();
    QWidget *controllerOutputs = form.findChild<QWidget *>(QStringLiteral("Form6"));
    runEventsUntil([&form] { return !form.poller().ticking(); }, 10'000);
    const std::optional<double> controllerLoad =
        commandMs(controllerOutputs, QStringLiteral("LoadFromDOVIK"), 60'000);
    report(QStringLiteral("Controller outputs load, from the click%1")
               .arg(controllerLoad ? QString() : QStringLiteral(" [did not end]")),
           controllerLoad.value_or(0), "ms", 1000, controllerLoad.has_value());
    controllerOutputs->close();

    form.findChild<QAction *>(QStringLiteral("DOVIKMessages"))->trigger();
    runEventsUntil([&form] { return !form.poller().ticking(); }, 10'000);
    QWidget *alerts = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->findChild<QAction *>(QStringLiteral("LoadFromDOVIK")))
            alerts = window;
    }
    const std::optional<double> alertsLoad =
        commandMs(alerts, QStringLiteral("LoadFromDOVIK"), 120'000);
    report(QStringLiteral("Alert messages load of 20, from the click%1")
               .arg(alertsLoad ? QString() : QStringLiteral(" [did not end]")),
           alertsLoad.value_or(0), "ms", 3000, alertsLoad.has_value());
    return 0;
}

// ---- Firmware uploads ----

// Milliseconds `bytes` spend on a line at `baud`, ten bits a byte.
double lineMs(double bytes, double baud)
{
    return bytes * 10.0 * 1000.0 / baud;
}

constexpr int MeterBaud = 19200;
constexpr int ControllerBaud = 115200;

// The meter loader's waits: 500 ms after the switch, 1800 ms for the greeting, 300 ms after
// each of "u", "i" and "w". Per page the 5 ms pause after the marker (the marker crosses the
// line meanwhile) and the page on the line; each page but the last is asked for with a "+".
double meterMandatedMs(int pages)
{
    return 500 + 1800 + 3 * 300 + pages * (5 + lineMs(128, MeterBaud)) +
           (pages - 1) * lineMs(1, MeterBaud);
}

// The controller loader's waits with a controller that answers at once: the port reopened
// with 500 ms on either side, one reset request with its two 100 ms waits, 10 ms, one
// wake-up of 100 ms, one 100 ms poll for the start request, 10 ms, and 3000 ms after the
// end of the transfer.
constexpr double ControllerFixedWaitsMs = 1000 + 200 + 10 + 100 + 100 + 10 + 3000;

// Per block the block (132 bytes) and its answer on the line.
double controllerLineMs(int blocks)
{
    return blocks * lineMs(132 + 1, ControllerBaud);
}

struct BlocksPhase
{
    int blocks = 0;
    double ms = 0;
    int repeated = 0;

    double perBlockMs() const { return blocks > 0 ? ms / blocks : 0; }
};

// corvalen-cable in a process of its own.
class Cable
{
public:
    Cable(int baud, const QStringList &arguments)
    {
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/corvalen-cable"),
                        QStringList{QStringLiteral("--baud"), QString::number(baud),
                                    QStringLiteral("--link-dir"), m_links.path()} +
                            arguments);
        m_process.setReadChannel(QProcess::StandardOutput);
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10'000)) {
        }
        const QByteArray ready = m_process.readLine().trimmed();
        if (!ready.startsWith("ready"))
            qFatal("corvalen-cable did not start: %s",
                   m_process.readAllStandardError().constData());
        // Without it the cable's own delays under load count against what goes over it.
        if (ready != "ready")
            note(QStringLiteral("the cable runs %1").arg(QString::fromLatin1(ready.mid(6))));
    }
    ~Cable()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    Cable(const Cable &) = delete;
    Cable &operator=(const Cable &) = delete;

    QString pcPort() const { return m_links.filePath(QStringLiteral("pc")); }
    QString peerPort() const { return m_links.filePath(QStringLiteral("peer")); }

    // Ends the cable once the bytes written to it are through, and takes in what it tells.
    void finish()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(60'000) || m_process.exitCode() != 0)
            qFatal("corvalen-cable failed: %s", m_process.readAllStandardError().constData());
        for (const QByteArray &line : m_process.readAllStandardOutput().split('\n')) {
            const qsizetype blank = line.indexOf(' ');
            if (blank > 0)
                m_told.insert(line.left(blank), line.mid(blank + 1).split(' '));
        }
    }
    // When the last byte reached the far end, in monotonic nanoseconds.
    std::int64_t farEndLastByteNs() const
    {
        return m_told.value("far-end-last-byte-ns").value(0).toLongLong();
    }
    // How long an end ("pc" or "peer") took to send on after it was handed bytes.
    QString turnaround(const char *end) const { return spread(QByteArray(end) + "-turnaround-us"); }
    // How late the cable itself handed bytes to the pc end.
    QString lateness() const { return spread("late-to-pc-us"); }
    // The XMODEM blocks the pc end sent, the milliseconds from the first block's first byte
    // written to the last block's answer back at the pc end, and the blocks sent again.
    BlocksPhase blocksPhase() const
    {
        const QList<QByteArray> figures = m_told.value("blocks-phase-ns");
        return {figures.value(0).toInt(),
                double(figures.value(2).toLongLong() - figures.value(1).toLongLong()) / 1e6,
                figures.value(3).toInt()};
    }

private:
    QString spread(const QByteArray &key) const
    {
        const QList<QByteArray> figures = m_told.value(key);
        return QStringLiteral("%1 µs (90 % within %2 µs, 99 % within %3 µs)")
            .arg(QString::fromLatin1(figures.value(0)), QString::fromLatin1(figures.value(1)),
                 QString::fromLatin1(figures.value(2)));
    }

    QTemporaryDir m_links;
    QProcess m_process;
    QHash<QByteArray, QList<QByteArray>> m_told;
};

struct Upload
{
    QString memoLastLine;
    double ms = 0;
    BlocksPhase blocksPhase;
    double cpuSeconds = 0;
    bool imageReceived = false;
    QString turnaround;
    QString cableLateness;
};

// Uploads `file` through the firmware window that `command` opens, over a cable to the
// device's loader, and times it until the loader has the last byte or the window is done,
// whichever is later. `during` runs inside the upload's waits `afterMs` after it starts.
Upload upload(const char *command, const char *deviceKind, int baud, const QString &file,
              const QByteArray &expectedImage, const QStringList &cableFaults = {},
              std::uint32_t afterMs = 0,
              const std::function<void(FirmwareUpdateWindow &)> &during = {})
{
    QTemporaryDir folder;
    const QString received = folder.filePath(QStringLiteral("received.bin"));
    Cable cable(baud, QStringList{QStringLiteral("--device"), QLatin1String(deviceKind),
                                  QStringLiteral("--received"), received} +
                          cableFaults);
    if (!writeFile(folder.filePath(QStringLiteral("velm.conf")),
                   settingsText(cable.pcPort(), cable.pcPort(), QStringLiteral("127.0.0.1"))))
        qFatal("Cannot write the settings.");
    Program program(folder.path());
    program.form.findChild<QAction *>(QLatin1StringView(command))->trigger();
    const QPointer<FirmwareUpdateWindow> window =
        program.form.findChildren<FirmwareUpdateWindow *>().constLast();
    if (!window->loadFile(file))
        qFatal("Cannot load %s", qPrintable(file));
    if (during) {
        // Closing the window stops the upload, and the program says so.
        program.form.setErrorReporter([](const QString &text) { note(text); });
        QTimer::singleShot(afterMs, window, [window, &during] { during(*window); });
    }

    const double cpuBefore = cpuSeconds();
    const std::int64_t startedNs = monotonicNs();
    window->uploadFirmware();
    // The upload holds the link from its start to its end.
    runEventsUntil([&program] { return !program.form.link().busy(); }, 600'000);
    const std::int64_t windowDoneNs = monotonicNs();
    Upload result;
    result.cpuSeconds = cpuSeconds() - cpuBefore;
    if (window) {
        result.memoLastLine = window->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))
                                  ->toPlainText()
                                  .section(QLatin1Char('\n'), -1);
    }
    cable.finish();
    result.ms = double(std::max(windowDoneNs, cable.farEndLastByteNs()) - startedNs) / 1e6;
    result.turnaround = cable.turnaround("pc");
    result.cableLateness = cable.lateness();
    result.blocksPhase = cable.blocksPhase();
    result.imageReceived = readFile(received) == expectedImage;
    return result;
}

struct PeerRun
{
    double ms = 0;
    BlocksPhase blocksPhase;
    bool imageReceived = false;
    QString sxTurnaround;
    QString rxTurnaround;
};

// sx sends the image to rx over the same kind of cable: XMODEM with 128-byte blocks and an
// 8-bit checksum, as the controller's loader speaks.
PeerRun sxToRx(const QString &imagePath, const QByteArray &image)
{
    QTemporaryDir folder;
    const QString received = folder.filePath(QStringLiteral("received.bin"));
    Cable cable(ControllerBaud, {});
    const auto onTerminal = [](QProcess &process, const QString &terminal) {
        process.setStandardInputFile(terminal);
        process.setStandardOutputFile(terminal, QIODevice::Append);
        process.setStandardErrorFile(QProcess::nullDevice());
    };
    QProcess rx;
    onTerminal(rx, cable.peerPort());
    // rx takes no file name with a folder in it.
    rx.setWorkingDirectory(folder.path());
    rx.start(QStringLiteral("rx"),
             {QStringLiteral("-X"), QStringLiteral("-q"), QFileInfo(received).fileName()});
    QProcess sx;
    onTerminal(sx, cable.pcPort());
    const std::int64_t startedNs = monotonicNs();
    sx.start(QStringLiteral("sx"), {QStringLiteral("-X"), QStringLiteral("-q"), imagePath});
    // The image is there when rx has it all; sx may still wait on its end of transfer.
    const bool finished = rx.waitForFinished(300'000);
    PeerRun run;
    run.ms = double(monotonicNs() - startedNs) / 1e6;
    if (!sx.waitForFinished(5'000)) {
        sx.kill();
        sx.waitForFinished();
    }
    // XMODEM fills the last block with 0x1A; this image is whole blocks, so there is none.
    run.imageReceived = finished && rx.exitCode() == 0 && readFile(received) == image;
    if (!run.imageReceived)
        qWarning("rx did not receive the image (exit code %d).", rx.exitCode());
    cable.finish();
    run.sxTurnaround = cable.turnaround("pc");
    run.blocksPhase = cable.blocksPhase();
    run.rxTurnaround = cable.turnaround("peer");
    return run;
}

// With `dropTail` the cable loses the last bytes of each upload's image on the way, and the
// uploads fail.
int uploadsBench(qsizetype dropTail)
{
    QTemporaryDir folder;
    constexpr int records = 4096;
    const QByteArray program = sampleFirmwareImage(records * 16);
    const QString hexPath = folder.filePath(QStringLiteral("corval.hex"));
    const QByteArray image = sampleFirmwareImage(256000);
    const QString imagePath = folder.filePath(QStringLiteral("corvalex.bin"));
    if (!writeFile(hexPath, intelHexOf(program)) || !writeFile(imagePath, image))
        return 1;
    const auto dropped = [dropTail](const QByteArray &uploaded) {
        if (dropTail <= 0)
            return QStringList();
        note(QStringLiteral("the cable drops what comes after the image's first %1 bytes")
                 .arg(uploaded.size() - dropTail));
        return QStringList{QStringLiteral("--drop-image-from"),
                           QString::number(uploaded.size() - dropTail)};
    };

    const int blocks = 256000 / 128 + 1;
    const Upload controller = upload("DOVIK_FirmwareUpdate", "controller", ControllerBaud,
                                     imagePath, image + QByteArray(128, 0x1A), dropped(image));
    const PeerRun sx = sxToRx(imagePath, image);
    const double controllerMandatedMs = controllerLineMs(blocks) + ControllerFixedWaitsMs;
    const double controllerRatio = controller.ms / controllerMandatedMs;
    const bool controllerDone =
        controller.imageReceived && controller.memoLastLine == QLatin1String("Firmware updated");
    // Both measured alike on their cables: from the first block's first byte written to the
    // last block's answer back at the sending end, over the blocks each sent.
    const BlocksPhase &ours = controller.blocksPhase;
    const BlocksPhase &peer = sx.blocksPhase;
    const auto sent = [](const BlocksPhase &phase) {
        return phase.repeated == 0 ? QStringLiteral("%1 blocks").arg(phase.blocks)
                                   : QStringLiteral("%1 blocks, %2 of them again")
                                         .arg(phase.blocks)
                                         .arg(phase.repeated);
    };
    row(QStringLiteral("Controller image upload, 256,000 bytes at 115200"),
        QStringLiteral("%1 s = %2 x (line time %3 s + the protocol's fixed waits %4 s); image %5")
            .arg(number(controller.ms / 1000), number(controllerRatio, 3),
                 number(controllerLineMs(blocks) / 1000), number(ControllerFixedWaitsMs / 1000),
                 controllerDone ? QStringLiteral("received whole")
                                : QStringLiteral("NOT received (%1)").arg(controller.memoLastLine)),
        QStringLiteral("at most 1.05 x"), verdict(controllerDone, controllerRatio <= 1.05));
    row(QStringLiteral("Controller image blocks against sx to rx, on the same cable"),
        QStringLiteral("%1 ms a block (%2 in %3 s) against %4 ms for sx (%5 in %6 s; sx to rx "
                       "%7 s from sx's start to rx's end); line time %8 ms; each from the first "
                       "block's first byte written to the last block's answer back at the "
                       "sender, the answer from the simulated loader at once, from rx after its "
                       "own turnaround")
            .arg(number(ours.perBlockMs(), 3), sent(ours), number(ours.ms / 1000),
                 number(peer.perBlockMs(), 3), sent(peer), number(peer.ms / 1000),
                 number(sx.ms / 1000), number(lineMs(133, ControllerBaud), 3)),
        QStringLiteral("faster than sx's"),
        verdict(controllerDone && sx.imageReceived && ours.blocks >= blocks &&
                    peer.blocks >= blocks - 1,
                ours.perBlockMs() < peer.perBlockMs()));
    note(QStringLiteral("from a 0x06 to the next block: Corvalen %1, sx %2; from a block to its "
                        "0x06: rx %3; the cable's own delay %4; CPU %5 % of a core")
             .arg(controller.turnaround, sx.sxTurnaround, sx.rxTurnaround, controller.cableLateness,
                  number(controller.cpuSeconds * 1e5 / controller.ms)));
    if (!sx.imageReceived)
        note(QStringLiteral("sx to rx did not deliver the image: no baseline"));

    const int pages = records * 16 / 128;
    const Upload meter =
        upload("VELM_FirmwareUpdate", "meter", MeterBaud, hexPath, program, dropped(program));
    const double meterRatio = meter.ms / meterMandatedMs(pages);
    const bool meterDone =
        meter.imageReceived &&
        meter.memoLastLine == QLatin1String("Firmware has been succesfully updated.");
    row(QStringLiteral("Meter HEX upload, 4,096 records at 19200"),
        QStringLiteral("%1 s = %2 x (line time and the protocol's fixed waits %3 s); image %4")
            .arg(number(meter.ms / 1000), number(meterRatio, 3),
                 number(meterMandatedMs(pages) / 1000),
                 meterDone ? QStringLiteral("received whole")
                           : QStringLiteral("NOT received (%1)").arg(meter.memoLastLine)),
        QStringLiteral("at most 1.05 x"), verdict(meterDone, meterRatio <= 1.05));
    note(
        QStringLiteral("from a \"+\" to the page's marker: %1; the cable's own delay %2; CPU %3 "
                       "% of a core")
            .arg(meter.turnaround, meter.cableLateness, number(meter.cpuSeconds * 1e5 / meter.ms)));

    // The loader takes page 1 and never asks for page 2; the window is closed after a while.
    constexpr std::uint32_t waitFromMs = 5'000;
    constexpr std::uint32_t waitToMs = 25'000;
    double cpuAtFrom = 0;
    double cpuAtTo = 0;
    const Upload silent =
        upload("VELM_FirmwareUpdate", "meter", MeterBaud, hexPath, program.first(128),
               {QStringLiteral("--drop-plus"), QStringLiteral("2")}, waitFromMs,
               [&](FirmwareUpdateWindow &window) {
                   cpuAtFrom = cpuSeconds();
                   QTimer::singleShot(waitToMs - waitFromMs, &window, [&] {
                       cpuAtTo = cpuSeconds();
                       window.close();
                   });
               });
    const double waitPercent = (cpuAtTo - cpuAtFrom) * 1e5 / (waitToMs - waitFromMs);
    const bool waited = silent.imageReceived && cpuAtTo > 0;
    row(QStringLiteral("Meter loader waiting for \"+\" (a loader that never asks)"),
        QStringLiteral("%1 % of a core over %2 s of the wait%3")
            .arg(number(waitPercent, 3))
            .arg((waitToMs - waitFromMs) / 1000)
            .arg(waited ? QString() : QStringLiteral(" [the upload did not wait as expected]")),
        QStringLiteral("no CPU: at most 0.05 %"), verdict(waited, waitPercent <= 0.05));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOptions({
        {QStringLiteral("startup"), QStringLiteral("Time Corvalen's start-up.")},
        {QStringLiteral("program"), QStringLiteral("Corvalen's executable."),
         QStringLiteral("path")},
        {QStringLiteral("runs"), QStringLiteral("Starts timed of each program."),
         QStringLiteral("n"), QStringLiteral("5")},
        {QStringLiteral("poll"), QStringLiteral("Measure CPU and memory while polling.")},
        {QStringLiteral("log-and-monitor"),
         QStringLiteral("Poll with the measurement log and the traffic monitor open.")},
        {QStringLiteral("exchanges"),
         QStringLiteral("Time the poll cycle and commands given while polling.")},
        {QStringLiteral("meter"), QStringLiteral("Meter serial port."), QStringLiteral("path")},
        {QStringLiteral("host"), QStringLiteral("Controller address."), QStringLiteral("address")},
        {QStringLiteral("seconds"), QStringLiteral("Polling time measured."),
         QStringLiteral("seconds"), QStringLiteral("300")},
        {QStringLiteral("uploads"), QStringLiteral("Time both firmware uploads.")},
        {QStringLiteral("drop-tail"),
         QStringLiteral("The cable loses the last bytes of each upload's image: the uploads "
                        "fail."),
         QStringLiteral("bytes"), QStringLiteral("0")},
    });
    options.process(app);

    if (options.isSet(QStringLiteral("startup")))
        return startupBench(options);
    if (options.isSet(QStringLiteral("poll")))
        return pollBench(options);
    if (options.isSet(QStringLiteral("exchanges")))
        return exchangesBench(options);
    if (options.isSet(QStringLiteral("uploads")))
        return uploadsBench(options.value(QStringLiteral("drop-tail")).toLongLong());
    options.showHelp(2);
}
