// Runs corvalen-service against corvalen-sim and a mosquitto broker of its own, as systemd
// would run it, and reports next to their goals:
// - the time from the last reply of a poll cycle, on either link, to the cycle's meter output
//   state at a subscriber, median of --cycles cycles; the service logs when each reply came
//   (its frame log, stamped with the monotonic clock the subscriber uses too);
// - the CPU the service uses while it polls both devices and publishes, over --seconds
//   seconds of its threads' run time, and its resident memory.
// With --tanks 1,5,20 it runs that many services instead, each with its own settings folder
// and simulator, all publishing to the one broker, and reports for each count the CPU and the
// resident memory per service and the broker's CPU over --seconds (30 by default here), and
// from the cycles' last replies to their values at the subscriber, median and slowest.
//   corvalen-servicebench [--cycles N] [--seconds N] [--tanks N,N...]

#include "benchreport.h"
#include "brokerrig.h"
#include "processfigures.h"
#include "serviceprocess.h"
#include "simprocess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <memory>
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

double steadyMs(SteadyClock::time_point time)
{
    return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

// `frameLog` has the service log every frame with the monotonic clock's time.
bool startService(ServiceProcess &service, bool frameLog)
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

// The replies the service read from either link since the last call, at the end of `repliesMs`;
// false when its log is not stamped with the monotonic clock.
bool takeReplies(ServiceProcess &service, double startedMs, std::vector<double> &repliesMs)
{
    for (const QByteArray &line : service.takeLines()) {
        const std::optional<double> at = lineTimeMs(line);
        if (at && (line.contains(" serial rx ") || line.contains(" lan rx ")))
            repliesMs.push_back(*at);
        if (at && (*at < startedMs - 1 || *at > steadyMs(SteadyClock::now()) + 1)) {
            QTextStream(stderr) << "the service's log clock is not the monotonic one: " << line
                                << '\n';
            return false;
        }
    }
    return true;
}

// A service of its own for each simulator, named tank1, tank2... (or "bench" alone), on the
// one broker.
struct Fleet
{
    Fleet(const std::vector<const SimProcess *> &sims, const Broker &broker)
    {
        for (std::size_t i = 0; i < sims.size(); ++i) {
            const QString name =
                sims.size() == 1 ? QStringLiteral("bench") : QStringLiteral("tank%1").arg(i + 1);
            names.push_back(name.toLatin1());
            services.push_back(std::make_unique<ServiceProcess>(name, *sims[i], broker));
        }
    }

    bool start(bool frameLog)
    {
        return std::all_of(services.begin(), services.end(),
                           [frameLog](const std::unique_ptr<ServiceProcess> &service) {
                               return startService(*service, frameLog);
                           });
    }

    void end()
    {
        for (const std::unique_ptr<ServiceProcess> &service : services)
            service->endWith(SIGTERM);
    }

    // Of `messages`, those each service published on `subtopic`; retained ones are from
    // services that ran before.
    std::vector<std::vector<Subscriber::Message>>
    published(const std::vector<Subscriber::Message> &messages, const QByteArray &subtopic) const
    {
        std::vector<std::vector<Subscriber::Message>> byService(names.size());
        for (const Subscriber::Message &message : messages) {
            if (message.retained)
                continue;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (message.topic == "corvalen/" + names[i] + '/' + subtopic)
                    byService[i].push_back(message);
            }
        }
        return byService;
    }

    // Whether every service published at least `count` of `messages` on `subtopic`.
    bool allPublished(const std::vector<Subscriber::Message> &messages, const QByteArray &subtopic,
                      std::size_t count) const
    {
        const auto byService = published(messages, subtopic);
        return std::all_of(byService.begin(), byService.end(),
                           [count](const auto &ofService) { return ofService.size() >= count; });
    }

    std::vector<QByteArray> names;
    std::vector<std::unique_ptr<ServiceProcess>> services;
};

// From the last reply before each cycle's meter output state reached the subscriber to then,
// over `cycles` cycles of every service; empty when the cycles did not all come.
std::vector<double> cycleLatencies(const std::vector<const SimProcess *> &sims,
                                   const Broker &broker, int cycles)
{
    const QByteArray subtopic = "meter/output1";
    Subscriber subscriber(broker, {QStringLiteral("corvalen/+/") + QString::fromLatin1(subtopic)});
    if (!subscriber.subscribed())
        return {};
    Fleet fleet(sims, broker);
    const double startedMs = steadyMs(SteadyClock::now());
    if (!fleet.start(true))
        return {};

    // Times of the replies each service read from either link, in order.
    std::vector<std::vector<double>> repliesMs(sims.size());
    // A poll cycle ends at its last answer and the next starts a poll interval later; the
    // bound leaves room for a loaded machine.
    const QDeadlineTimer deadline(WaitMs + cycles * CycleBoundMs);
    while (!fleet.allPublished(subscriber.messages(), subtopic, std::size_t(cycles) + 1) &&
           !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (std::size_t i = 0; i < sims.size(); ++i) {
            if (!takeReplies(*fleet.services[i], startedMs, repliesMs[i]))
                return {};
        }
    }
    fleet.end();
    if (!fleet.allPublished(subscriber.messages(), subtopic, std::size_t(cycles) + 1))
        return {};

    // The first cycle also carries the broker's connection; the others are polling as usual.
    std::vector<double> latencies;
    const auto byService = fleet.published(subscriber.messages(), subtopic);
    for (std::size_t service = 0; service < byService.size(); ++service) {
        const std::vector<double> &replies = repliesMs[service];
        for (std::size_t i = 1; i < byService[service].size(); ++i) {
            const double arrivedMs = steadyMs(byService[service][i].arrived);
            const auto reply = std::upper_bound(replies.begin(), replies.end(), arrivedMs);
            if (reply != replies.begin())
                latencies.push_back(arrivedMs - *std::prev(reply));
        }
    }
    return latencies;
}

// What the fleet used over a window of polling as usual.
struct Usage
{
    std::vector<double> cpuPercent;
    std::vector<double> residentMb;
    std::vector<double> peakMb;
    std::size_t fewestCycles = 0;
    double brokerCpuPercent = 0;
    double seconds = 0;
};

// The process whose command line has `argument` in it, such as the broker with its folder.
std::optional<qint64> pidWithArgument(const QByteArray &argument)
{
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &process : processes) {
        bool isPid = false;
        const qint64 pid = process.toLongLong(&isPid);
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(process));
        if (isPid && commandLine.open(QIODevice::ReadOnly) &&
            commandLine.readAll().contains(argument))
            return pid;
    }
    return std::nullopt;
}

std::optional<Usage> usage(const std::vector<const SimProcess *> &sims, const Broker &broker,
                           int seconds)
{
    const std::optional<qint64> brokerPid = pidWithArgument(QFile::encodeName(broker.folder()));
    Subscriber subscriber(broker, {QStringLiteral("corvalen/+/time")});
    if (!brokerPid || !subscriber.subscribed())
        return std::nullopt;
    Fleet fleet(sims, broker);
    if (!fleet.start(false))
        return std::nullopt;
    // Both links up and a cycle published: from here on it is polling as usual.
    if (!subscriber.waitFor(
            [&fleet](const std::vector<Subscriber::Message> &messages) {
                return fleet.allPublished(messages, "time", 2);
            },
            WaitMs + int(sims.size()) * 1000))
        return std::nullopt;

    const auto runTimes = [&]() {
        std::vector<std::optional<double>> times;
        for (const std::unique_ptr<ServiceProcess> &service : fleet.services)
            times.push_back(processRunTimeNs(service->pid()));
        times.push_back(processRunTimeNs(*brokerPid));
        return times;
    };
    const auto cyclesBefore = fleet.published(subscriber.messages(), "time");
    const std::vector<std::optional<double>> before = runTimes();
    const SteadyClock::time_point from = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::vector<std::optional<double>> after = runTimes();
    const double elapsedNs =
        std::chrono::duration<double, std::nano>(SteadyClock::now() - from).count();
    const auto cyclesAfter = fleet.published(subscriber.messages(), "time");

    Usage used;
    used.seconds = elapsedNs / 1e9;
    used.fewestCycles = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < fleet.services.size(); ++i) {
        const qint64 pid = fleet.services[i]->pid();
        const std::optional<double> resident = processStatusMb(pid, "VmRSS");
        const std::optional<double> peak = processStatusMb(pid, "VmHWM");
        if (!before[i] || !after[i] || !resident || !peak)
            return std::nullopt;
        used.cpuPercent.push_back((*after[i] - *before[i]) / elapsedNs * 100);
        used.residentMb.push_back(*resident);
        used.peakMb.push_back(*peak);
        used.fewestCycles =
            std::min(used.fewestCycles, cyclesAfter[i].size() - cyclesBefore[i].size());
    }
    if (!before.back() || !after.back())
        return std::nullopt;
    used.brokerCpuPercent = (*after.back() - *before.back()) / elapsedNs * 100;
    fleet.end();
    return used;
}

bool measureLatency(const SimProcess &sim, const Broker &broker, int cycles)
{
    const std::vector<double> latencies = cycleLatencies({&sim}, broker, cycles);
    if (latencies.empty())
        return false;
    reportMedian(QStringLiteral("the cycle's last reply to its value at a subscriber"), latencies,
                 "ms", LatencyGoalMs, 1);
    note(QStringLiteral("the service's log counts whole ms"));
    return true;
}
bool measureCpuAndMemory(const SimProcess &sim, const Broker &broker, int seconds)
{
    const std::optional<Usage> used = usage({&sim}, broker, seconds);
    if (!used || used->fewestCycles == 0)
        return false;
    const double cpuPercent = used->cpuPercent.front();
    report(QStringLiteral("service CPU while polling both devices and publishing (%1 s, %2 "
                          "cycles published)")
               .arg(seconds)
               .arg(used->fewestCycles),
           cpuPercent, "% of a core", CpuGoalPercent);
    report(QStringLiteral("service CPU per poll cycle"),
           cpuPercent / 100 * used->seconds * 1000 / double(used->fewestCycles), "ms",
           CpuPerCycleBeforeMs);
    report(QStringLiteral("service resident memory"), used->residentMb.front(), "MB", MemoryGoalMb);
    note(QStringLiteral("peak %1 MB; the broker's CPU %2 % of a core")
             .arg(used->peakMb.front(), 0, 'f', 1)
             .arg(used->brokerCpuPercent, 0, 'f', 3));
    return true;
}

// Goals for each service of a fleet of 20 on one broker.
constexpr double TankCpuGoalPercent = 0.05;
constexpr double TankMemoryGoalMb = 20;
constexpr double TankLatencyGoalMs = 50;
constexpr double TankSlowestGoalMs = 500;

// `count` services, each polling a simulator of its own, on the one broker: rows for the CPU
// and memory per service, and the time from a cycle's last reply to its value at a subscriber.
// A fleet that did not run or publish gives FAILED rows.
void measureTanks(const Broker &broker, int count, int cycles, int seconds)
{
    const QString services =
        count == 1 ? QStringLiteral("1 service") : QStringLiteral("%1 services").arg(count);
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        out() << "load average before " << services << " started: " << load.readAll().trimmed()
              << Qt::endl;
    std::vector<std::unique_ptr<SimProcess>> owned;
    std::vector<const SimProcess *> sims;
    while (int(sims.size()) < count) {
        owned.push_back(simOnTheControllerPort());
        if (!owned.back())
            break;
        sims.push_back(owned.back().get());
    }
    const bool simsRan = int(sims.size()) == count;
    const std::optional<Usage> used =
        simsRan ? usage(sims, broker, seconds) : std::optional<Usage>();
    const bool polled = used && used->fewestCycles > 0;
    const auto spread = [](const std::vector<double> &values, int decimals) {
        if (values.empty())
            return QStringLiteral("none");
        if (values.size() == 1)
            return QString::number(values.front(), 'f', decimals);
        const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
        double sum = 0;
        for (const double value : values)
            sum += value;
        return QStringLiteral("highest %1, mean %2, lowest %3")
            .arg(*highest, 0, 'f', decimals)
            .arg(sum / double(values.size()), 0, 'f', decimals)
            .arg(*lowest, 0, 'f', decimals);
    };
    const auto highest = [](const std::vector<double> &values) {
        return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    };
    const std::vector<double> noValues;
    const std::vector<double> &cpu = used ? used->cpuPercent : noValues;
    const std::vector<double> &resident = used ? used->residentMb : noValues;
    row(QStringLiteral("%1 on one broker, CPU per service").arg(services),
        QStringLiteral("%1 % of a core over %2 s, %3 cycles or more each%4")
            .arg(spread(cpu, 3))
            .arg(seconds)
            .arg(used ? qsizetype(used->fewestCycles) : 0)
            .arg(simsRan ? QString() : QStringLiteral(" [not every simulator started]")),
        QStringLiteral("each at most %1 %").arg(TankCpuGoalPercent),
        verdict(polled, highest(cpu) <= TankCpuGoalPercent));
    row(QStringLiteral("%1 on one broker, resident memory per service").arg(services),
        QStringLiteral("%1 MB").arg(spread(resident, 1)),
        QStringLiteral("each at most %1 MB").arg(TankMemoryGoalMb),
        verdict(polled, highest(resident) <= TankMemoryGoalMb));
    if (used)
        note(QStringLiteral("the broker's CPU %1 % of a core; peak memory per service %2 MB")
                 .arg(used->brokerCpuPercent, 0, 'f', 3)
                 .arg(spread(used->peakMb, 1)));

    std::vector<double> latencies = simsRan ? cycleLatencies(sims, broker, cycles) : noValues;
    reportMedian(QStringLiteral("%1 on one broker, a cycle's last reply to its value at the "
                                "subscriber, %2 cycles each")
                     .arg(services)
                     .arg(cycles),
                 latencies, "ms", TankLatencyGoalMs, 1);
    report(QStringLiteral("%1 on one broker, the slowest cycle's last reply to its value at the "
                          "subscriber")
               .arg(services),
           highest(latencies), "ms", TankSlowestGoalMs, !latencies.empty());
    note(QStringLiteral("from the last reply in a service's frame log (whole ms; the services "
                        "started again with it on, after the CPU was counted) to the arrival "
                        "at the bench's subscriber; the first cycle of each left out"));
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
    const QCommandLineOption tanksOption(
        QStringLiteral("tanks"),
        QStringLiteral("Run this many services on one broker instead, for each count given "
                       "(default seconds 30)."),
        QStringLiteral("count,count..."));
    parser.addOptions({cyclesOption, secondsOption, tanksOption});
    parser.process(application);

    const Broker broker;
    if (!broker.problem().isEmpty()) {
        QTextStream(stderr) << broker.problem() << '\n';
        return 1;
    }
    const int cycles = parser.value(cyclesOption).toInt();
    if (parser.isSet(tanksOption)) {
        const int seconds = parser.isSet(secondsOption) ? parser.value(secondsOption).toInt() : 30;
        for (const QString &count : parser.value(tanksOption).split(QLatin1Char(',')))
            measureTanks(broker, count.toInt(), cycles, seconds);
        return 0;
    }
    const std::unique_ptr<SimProcess> sim = simOnTheControllerPort();
    if (!sim) {
        QTextStream(stderr) << "the simulator found no loopback address with port 5050 free\n";
        return 1;
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        out() << "load average before: " << load.readAll().trimmed() << Qt::endl;
    if (!measureLatency(*sim, broker, cycles)) {
        QTextStream(stderr) << "the subscriber did not get the cycles\n";
        return 1;
    }
    if (!measureCpuAndMemory(*sim, broker, parser.value(secondsOption).toInt())) {
        QTextStream(stderr) << "the service did not publish while its CPU was counted\n";
        return 1;
    }
    return 0;
}
