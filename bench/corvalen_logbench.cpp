// Fills a measurement log with a year of synthetic polling (every 12 s, all eleven values)
// through the same calls the program makes, then reports how long storing one cycle takes,
// how long the log window needs to draw a year of hourly figures, 90 days of polling and the
// last day, and how large the file has grown, each next to its goal.
//   corvalen-logbench [--days N] [--folder DIR]

#include "loggedquantity.h"
#include "measurementlog.h"
#include "measurementlogwindow.h"
#include "virtualclock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t CycleMs = 12 * 1000;
constexpr std::int64_t DayMs = 24 * MeasurementLog::HourMs;

void report(const QString &what, double value, const char *unit, double goal)
{
    QTextStream(stdout) << QStringLiteral("%1: %2 %3 (goal: at most %4 %3) %5\n")
                               .arg(what)
                               .arg(value, 0, 'f', 3)
                               .arg(QLatin1StringView(unit))
                               .arg(goal)
                               .arg(value <= goal ? QStringLiteral("ok")
                                                  : QStringLiteral("MISSED"));
}

// Values that drift through the day with some noise, as a tank's do.
std::vector<LoggedValue> syntheticCycle(std::int64_t timeMs, std::mt19937 &random)
{
    static constexpr double base[] = {25.0, 1.025, 8.2, 250, 7.5, 10, 0.05, 420, 1300, 8.1, 8.0};
    static constexpr double swing[] = {0.8, 0.002, 0.15, 40, 0.3, 2, 0.02, 15, 40, 0.15, 0.15};
    std::normal_distribution<double> noise(0.0, 0.1);
    const double day = std::sin(2 * M_PI * double(timeMs % DayMs) / double(DayMs));
    std::vector<LoggedValue> values;
    for (std::size_t q = 0; q < LoggedQuantityCount; ++q)
        values.push_back({q, base[q] + swing[q] * (day + noise(random))});
    return values;
}

// Reports the milliseconds the window takes to fetch and paint `fromMs` to `toMs`, and the
// part of them the log's query took.
void reportDrawing(const QString &what, MeasurementLogWindow &window, const MeasurementLog &log,
                   std::int64_t fromMs, std::int64_t toMs)
{
    QElapsedTimer timer;
    timer.start();
    window.showRange(fromMs, toMs);
    window.grab();
    report(what, double(timer.nsecsElapsed()) / 1e6, "ms", 200);

    const std::size_t first[] = {0};
    const int columns = window.shownColumns();
    timer.start();
    const auto buckets = log.buckets(first, fromMs, toMs, columns);
    QTextStream(stdout) << QStringLiteral("  of which the query for %1 columns (%2 with values): "
                                          "%3 ms\n")
                               .arg(columns)
                               .arg(buckets[0].size())
                               .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 3);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption daysOption(QStringLiteral("days"),
                                        QStringLiteral("Days of polling to log (365)."),
                                        QStringLiteral("N"), QStringLiteral("365"));
    const QCommandLineOption folderOption(QStringLiteral("folder"),
                                          QStringLiteral("Folder for the log (a temporary one)."),
                                          QStringLiteral("DIR"));
    parser.addOptions({daysOption, folderOption});
    parser.process(app);
    const int days = std::max(1, parser.value(daysOption).toInt());

    QTemporaryDir scratch;
    const QString folder = parser.isSet(folderOption) ? parser.value(folderOption) : scratch.path();
    QTextStream out(stdout);

    VirtualClock clock;
    const std::int64_t start =
        QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    auto logged = std::make_unique<MeasurementLog>(folder, clock, start);
    MeasurementLog &log = *logged;
    const QString path = log.filePath();
    std::mt19937 random(1);

    const std::int64_t cycles = std::int64_t(days) * DayMs / CycleMs;
    std::vector<double> cycleMs;
    cycleMs.reserve(std::size_t(cycles));
    QElapsedTimer timer;
    for (std::int64_t i = 0; i < cycles; ++i) {
        const std::vector<LoggedValue> values = syntheticCycle(log.nowMs(), random);
        timer.start();
        log.record(values);
        cycleMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        clock.advance(CycleMs);
        if (i % (cycles / 20 + 1) == 0)
            out << QStringLiteral("filling: %1 of %2 days\n").arg(i * CycleMs / DayMs).arg(days)
                << Qt::flush;
    }
    if (!log.statusText().isEmpty()) {
        out << log.statusText() << '\n';
        return 1;
    }
    std::sort(cycleMs.begin(), cycleMs.end());
    double total = 0;
    for (const double ms : cycleMs)
        total += ms;
    out << QStringLiteral("%1 cycles of %2 values stored\n").arg(cycles).arg(LoggedQuantityCount);
    report(QStringLiteral("store one cycle, mean"), total / double(cycleMs.size()), "ms", 2);
    report(QStringLiteral("store one cycle, 99th percentile"), cycleMs[cycleMs.size() * 99 / 100],
           "ms", 2);
    report(QStringLiteral("store one cycle, slowest"), cycleMs.back(), "ms", 2);
    const auto overGoal = cycleMs.end() - std::upper_bound(cycleMs.begin(), cycleMs.end(), 2.0);
    out << QStringLiteral("  stores over 2 ms: %1 of %2\n").arg(overGoal).arg(cycleMs.size());

    const std::int64_t now = log.nowMs();
    auto shown = std::make_unique<MeasurementLogWindow>(log);
    MeasurementLogWindow &window = *shown;
    window.resize(1200, 600);
    window.show();
    QApplication::processEvents();
    reportDrawing(QStringLiteral("draw %1 days of hourly figures").arg(days), window, log,
                  now - days * DayMs, now);
    reportDrawing(QStringLiteral("draw the last day of raw rows"), window, log, now - DayMs, now);
    // A column of 90 days is narrower than an hour from 2160 columns on: then the chart
    // gathers the raw rows' five-minute figures, not the hourly ones.
    window.resize(3000, 600);
    QApplication::processEvents();
    const std::int64_t rawDays = std::min<std::int64_t>(MeasurementLog::RawKeepDays, days);
    reportDrawing(
        QStringLiteral("draw %1 days of raw rows (%2 per quantity, from their five-minute figures)")
            .arg(rawDays)
            .arg(rawDays * DayMs / CycleMs),
        window, log, now - rawDays * DayMs + DayMs / 24, now);
    shown.reset();
    // Closing the log folds the journal into the file, as it does when the program ends.
    logged.reset();
    double bytes = 0;
    for (const char *suffix : {"", "-wal", "-shm"})
        bytes += double(QFileInfo(path + QLatin1StringView(suffix)).size());
    report(QStringLiteral("log file for %1 days").arg(days), bytes / 1e6, "MB", 200);
    return 0;
}
