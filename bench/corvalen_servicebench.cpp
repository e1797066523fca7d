// Runs corvalen-service against corvalen-sim and a mosquitto broker of its own, as systemd
// would run it, and reports next to their goals:
// - the time from the last reply of a poll cycle, on either link, to the cycle's meter output
//   state at a subscriber, median of --cycles cycles; the service logs when each reply came
//   (its frame log, stamped with the monotonic clock the subscriber uses too);
// - the CPU the service uses while it polls both devices and publishes, over --seconds
//   seconds of its threads' run time, and its resident memory.
//   corvalen-servicebench [--cycles N] [--seconds N]

#include "benchreport.h"
#include "brokerrig.h"
#include "processfigures.h"
#include "serviceprocess.h"
#include "simprocess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double LatencyGoalMs = 50;
constexpr double CpuGoalPercent = 0.1;
// The service's CPU per poll cycle while a cycle still waited out every reply's whole wait
// (version 6.23), measured side by side with this version's on the machine the goals were set
// on.
constexpr double CpuPerCycleBeforeMs = 6.2;
constexpr double MemoryGoalMb = 20;
constexpr int WaitMs = 60'000;
constexpr int CycleBoundMs = 30'000;
const QByteArray Prefix = "corvalen/bench/";

double steadyMs(SteadyClock::time_point time)
{
    return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

// `frameLog` has the service log every frame with the monotonic clock's time.
bool start(ServiceProcess &service, bool frameLog)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (frameLog) {
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("corvalen.link.frames.debug=true"));
        environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                           QStringLiteral("%{time boot} %{message}"));
    }
    if (service.start(environment))
        return true;
    QTextStream(stderr) << service.problem() << '\n';
    return false;
}

// "%{time boot}": seconds of the monotonic clock with milliseconds, first on the line.
std::optional<double> lineTimeMs(const QByteArray &line)
{
    bool ok = false;
    const double seconds = line.trimmed().split(' ').value(0).toDouble(&ok);
    return ok ? std::optional<double>(seconds * 1000) : std::nullopt;
}

bool measureLatency(const SimProcess &sim, const Broker &broker, int cycles)
{
    Subscriber subscriber(broker, {QString::fromLatin1(Prefix + "meter/output1")});
    if (!subscriber.subscribed())
        return false;
    ServiceProcess service(QStringLiteral("bench"), sim, broker);
    const double startedMs = steadyMs(SteadyClock::now());
    if (!start(service, true))
        return false;

    // Times of the replies the service read from either link, in order.
    std::vector<double> repliesMs;
    QList<QByteArray> lines;
    // A poll cycle ends at its last answer and the next starts a poll interval later; the
    // bound leaves room for a loaded machine.
    const QDeadlineTimer deadline(WaitMs + cycles * CycleBoundMs);
    while (subscriber.messages().size() < std::size_t(cycles) + 1 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const QByteArray &line : service.takeLines()) {
            const std::optional<double> at = lineTimeMs(line);
            if (at && (line.contains(" serial rx ") || line.contains(" lan rx ")))
                repliesMs.push_back(*at);
            if (at && (*at < startedMs - 1 || *at > steadyMs(SteadyClock::now()) + 1)) {
                QTextStream(stderr)
                    << "the service's log clock is not the monotonic one: " << line << '\n';
                return false;
            }
        }
    }
    service.endWith(SIGTERM);
    const std::vector<Subscriber::Message> messages = subscriber.messages();
    if (messages.size() < std::size_t(cycles) + 1)
        return false;

    // The first cycle also carries the broker's connection; the others are polling as usual.
    std::vector<double> latencies;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        const double arrivedMs = steadyMs(messages[i].arrived);
        const auto reply = std::upper_bound(repliesMs.begin(), repliesMs.end(), arrivedMs);
        if (reply != repliesMs.begin())
            latencies.push_back(arrivedMs - *std::prev(reply));
    }
    if (latencies.empty())
        return false;
    reportMedian(QStringLiteral("the cycle's last reply to its value at a subscriber"), latencies,
                 "ms", LatencyGoalMs, 1);
    note(QStringLiteral("the service's log counts whole ms"));
    return true;
}

bool measureCpuAndMemory(const SimProcess &sim, const Broker &broker, int seconds)
{
    Subscriber subscriber(broker, {QString::fromLatin1(Prefix + "time")});
    if (!subscriber.subscribed())
        return false;
    ServiceProcess service(QStringLiteral("bench"), sim, broker);
    if (!start(service, false))
        return false;
    // Both links up and a cycle published: from here on it is polling as usual.
    if (!subscriber.waitFor(
            [](const std::vector<Subscriber::Message> &messages) { return messages.size() >= 2; },
            WaitMs))
        return false;

    const std::size_t cyclesBefore = subscriber.messages().size();
    const std::optional<double> before = processRunTimeNs(service.pid());
    const SteadyClock::time_point from = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::optional<double> after = processRunTimeNs(service.pid());
    const double elapsedNs =
        std::chrono::duration<double, std::nano>(SteadyClock::now() - from).count();
    const std::size_t cycles = subscriber.messages().size() - cyclesBefore;
    const std::optional<double> resident = processStatusMb(service.pid(), "VmRSS");
    const std::optional<double> peak = processStatusMb(service.pid(), "VmHWM");
    service.endWith(SIGTERM);
    if (!before || !after || !resident || !peak || cycles == 0)
        return false;

    report(QStringLiteral("service CPU while polling both devices and publishing (%1 s, %2 "
                          "cycles published)")
               .arg(seconds)
               .arg(cycles),
           (*after - *before) / elapsedNs * 100, "% of a core", CpuGoalPercent);
    report(QStringLiteral("service CPU per poll cycle"), (*after - *before) / 1e6 / double(cycles),
           "ms", CpuPerCycleBeforeMs);
    report(QStringLiteral("service resident memory"), *resident, "MB", MemoryGoalMb);
    note(QStringLiteral("peak %1 MB").arg(*peak, 0, 'f', 1));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption cyclesOption(QStringLiteral("cycles"),
                                          QStringLiteral("Cycles to time (default 10)."),
                                          QStringLiteral("count"), QStringLiteral("10"));
    const QCommandLineOption secondsOption(
        QStringLiteral("seconds"), QStringLiteral("Seconds to count the CPU over (default 60)."),
        QStringLiteral("seconds"), QStringLiteral("60"));
    parser.addOptions({cyclesOption, secondsOption});
    parser.process(application);

    const Broker broker;
    if (!broker.problem().isEmpty()) {
        QTextStream(stderr) << broker.problem() << '\n';
        return 1;
    }
    const std::unique_ptr<SimProcess> sim = simOnTheControllerPort();
    if (!sim) {
        QTextStream(stderr) << "the simulator found no loopback address with port 5050 free\n";
        return 1;
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        out() << "load average before: " << load.readAll().trimmed() << Qt::endl;
    if (!measureLatency(*sim, broker, parser.value(cyclesOption).toInt())) {
        QTextStream(stderr) << "the subscriber did not get the cycles\n";
        return 1;
    }
    if (!measureCpuAndMemory(*sim, broker, parser.value(secondsOption).toInt())) {
        QTextStream(stderr) << "the service did not publish while its CPU was counted\n";
        return 1;
    }
    return 0;
}
