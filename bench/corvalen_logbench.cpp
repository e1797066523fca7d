// Fills a measurement log with a year of synthetic polling (every 12 s, all eleven values)
// through the same calls the program makes, then reports, each next to its goal:
//   - how long storing a cycle holds up the window's thread, and how long its event loop is
//     blocked meanwhile, while polling, and while another process holds a write lock on the
//     file (and whether any cycle was lost to it);
//   - how long the log window needs to draw a year of hourly figures, 90 days of polling and
//     the last day: the query on the log's thread and the painting apart, and how long the
//     window's event loop was blocked meanwhile;
//   - how large the file has grown.
// The event loop's blocks are measured by a timer that ticks every 10 ms: how late it comes.
// That leaves out up to 10 ms of a block, the time until the tick was due anyway.
//   corvalen-logbench [--days N] [--folder DIR]
// It starts itself as the other process: corvalen-logbench --hold-lock FILE MS

#include "benchreport.h"
#include "loggedquantity.h"
#include "measurementlog.h"
#include "measurementlogwindow.h"
#include "virtualclock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t CycleMs = 12 * 1000;
constexpr std::int64_t DayMs = 24 * MeasurementLog::HourMs;
constexpr double DrawGoalMs = 200;
constexpr double StallGoalMs = 50;
// Real time between two cycles in the polling phases: faster than any poll period, so a few
// hundred cycles take seconds, yet leave the event loop idle between them.
constexpr int PollPhaseIntervalMs = 20;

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

// Ticks every 10 ms on the window's thread and keeps the most a tick came late: how long the
// event loop was blocked at most, short of the wait until the tick was due.
class EventLoopProbe
{
public:
    static constexpr int TickMs = 10;

    EventLoopProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(TickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_worstMs = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    // The longest block since start(), a block still going on included.
    double stop()
    {
        tick();
        m_timer.stop();
        return m_worstMs;
    }

private:
    void tick()
    {
        m_worstMs = std::max(m_worstMs, double(m_sinceTick.nsecsElapsed()) / 1e6 - TickMs);
        m_sinceTick.start();
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_worstMs = 0;
};

// Lets the event loop run for `ms`.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the event loop run until `window` has drawn the columns it asked for last.
void waitUntilDrawn(const MeasurementLogWindow &window)
{
    QEventLoop loop;
    QObject::connect(&window, &MeasurementLogWindow::columnsDrawn, &loop, &QEventLoop::quit);
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 storedRows(const QString &path, std::int64_t fromMs, std::int64_t toMs)
{
    qint64 rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "count");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT count(*) FROM raw WHERE t >= ? AND t <= ?"));
            query.addBindValue(qint64(fromMs));
            query.addBindValue(qint64(toMs));
            if (query.exec() && query.next())
                rows = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase("count");
    return rows;
}

// Records `cycles` cycles, one every PollPhaseIntervalMs of real time and CycleMs of the log's
// time, and reports how long record() and the event loop held up the window's thread.
void reportPolling(const QString &what, MeasurementLog &log, VirtualClock &clock, int cycles,
                   std::mt19937 &random)
{
    const std::int64_t firstMs = log.nowMs();
    EventLoopProbe probe;
    QElapsedTimer timer;
    double slowestMs = 0;
    int recorded = 0;
    QTimer poll;
    poll.setInterval(PollPhaseIntervalMs);
    QEventLoop loop;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::vector<LoggedValue> values = syntheticCycle(log.nowMs(), random);
        timer.start();
        log.record(values);
        slowestMs = std::max(slowestMs, double(timer.nsecsElapsed()) / 1e6);
        clock.advance(CycleMs);
        if (++recorded == cycles)
            loop.quit();
    });
    probe.start();
    poll.start();
    loop.exec();
    poll.stop();
    // The log's thread may still be catching up; the window's thread goes on meanwhile.
    runEventLoop(200);
    const double blockedMs = probe.stop();
    log.waitUntilIdle();
    const std::int64_t lastMs = log.nowMs() - CycleMs;

    report(QStringLiteral("store one cycle %1, slowest of %2, as seen from the window's thread")
               .arg(what)
               .arg(cycles),
           slowestMs, "ms", StallGoalMs);
    report(QStringLiteral("  a 10 ms timer on the window's thread came late by at most"), blockedMs,
           "ms", StallGoalMs);
    const qint64 stored = storedRows(log.filePath(), firstMs, lastMs);
    report(QStringLiteral("  cycles not stored (%1 of %2 stored; status: \"%3\")")
               .arg(stored)
               .arg(cycles)
               .arg(log.statusText()),
           double(cycles - stored), "cycles", 0);
}

// Holds a write lock on `path` for `ms` milliseconds, as another program writing to the log.
int holdLock(const QString &path, int ms)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    QSqlQuery query(db);
    if (!db.open() || !query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        QTextStream(stderr) << "cannot lock " << path << ": " << query.lastError().text() << '\n';
        return 1;
    }
    out() << "locked" << Qt::endl;
    QThread::msleep(ulong(ms));
    query.exec(QStringLiteral("ROLLBACK"));
    return 0;
}

// Lets `window` draw what it asked for, and paint itself once laid out anew, before a
// measurement: the first painting of a window at a new size is no drawing of a range.
void settle(MeasurementLogWindow &window)
{
    waitUntilDrawn(window);
    window.repaint();
    runEventLoop(100);
}

// Reports the milliseconds the window takes to fetch and paint `fromMs` to `toMs`, and how
// long its event loop was blocked meanwhile.
void reportDrawing(const QString &what, MeasurementLogWindow &window, std::int64_t fromMs,
                   std::int64_t toMs)
{
    EventLoopProbe probe;
    QElapsedTimer timer;
    probe.start();
    timer.start();
    window.showRange(fromMs, toMs);
    waitUntilDrawn(window);
    const double queryMs = double(timer.nsecsElapsed()) / 1e6;
    window.repaint();
    const double totalMs = double(timer.nsecsElapsed()) / 1e6;
    // The probe's next tick shows how long the painting blocked the loop.
    runEventLoop(3 * EventLoopProbe::TickMs);
    const double blockedMs = probe.stop();

    report(what, totalMs, "ms", DrawGoalMs);
    note(QStringLiteral("of which the query on the log's thread for %1 columns: %2 ms, "
                        "the painting: %3 ms")
             .arg(window.shownColumns())
             .arg(queryMs, 0, 'f', 3)
             .arg(totalMs - queryMs, 0, 'f', 3));
    report(QStringLiteral("  a 10 ms timer on the window's thread came late by at most"), blockedMs,
           "ms", StallGoalMs);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        return holdLock(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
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

    VirtualClock clock;
    const std::int64_t start =
        QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    auto logged = std::make_unique<MeasurementLog>(folder, clock, start);
    MeasurementLog &log = *logged;
    const QString path = log.filePath();
    std::mt19937 random(1);

    // Filling waits for the log's thread now and then, so the queue never overflows.
    const std::int64_t cycles = std::int64_t(days) * DayMs / CycleMs;
    constexpr std::int64_t CyclesPerWait = 1000;
    QElapsedTimer timer;
    QElapsedTimer filling;
    filling.start();
    double slowestMs = 0;
    for (std::int64_t i = 0; i < cycles; ++i) {
        const std::vector<LoggedValue> values = syntheticCycle(log.nowMs(), random);
        timer.start();
        log.record(values);
        slowestMs = std::max(slowestMs, double(timer.nsecsElapsed()) / 1e6);
        clock.advance(CycleMs);
        if (i % CyclesPerWait == CyclesPerWait - 1)
            log.waitUntilIdle();
        if (i % (cycles / 20 + 1) == 0)
            out() << QStringLiteral("filling: %1 of %2 days\n").arg(i * CycleMs / DayMs).arg(days)
                  << Qt::flush;
    }
    log.waitUntilIdle();
    if (!log.statusText().isEmpty()) {
        out() << log.statusText() << '\n';
        return 1;
    }
    out() << QStringLiteral("%1 cycles of %2 values stored in %3 s\n")
                 .arg(cycles)
                 .arg(LoggedQuantityCount)
                 .arg(double(filling.elapsed()) / 1000, 0, 'f', 1);
    report(QStringLiteral("store one cycle while filling, slowest of %1, as seen from the "
                          "window's thread")
               .arg(cycles),
           slowestMs, "ms", StallGoalMs);

    // 400 cycles take the log over an hour's end: its rollup, pruning and journal folding.
    reportPolling(QStringLiteral("while polling"), log, clock, 400, random);
    {
        // Locked for longer than SQLite waits for a lock, so the log's thread has to give up
        // and try again later.
        constexpr int LockMs = 8000;
        QProcess otherProcess;
        otherProcess.start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("--hold-lock"), path, QString::number(LockMs)});
        if (!otherProcess.waitForReadyRead(10'000) ||
            !otherProcess.readAllStandardOutput().startsWith("locked")) {
            out() << "the other process could not lock the log: "
                  << otherProcess.readAllStandardError() << '\n';
            return 1;
        }
        // Half again as long as the lock, so the log writes the cycles once it is free.
        reportPolling(
            QStringLiteral("while another process holds a write lock for %1 s").arg(LockMs / 1000),
            log, clock, LockMs * 3 / 2 / PollPhaseIntervalMs, random);
        otherProcess.waitForFinished();
    }

    const std::int64_t now = log.nowMs();
    auto shown = std::make_unique<MeasurementLogWindow>(log);
    MeasurementLogWindow &window = *shown;
    window.resize(1200, 600);
    window.show();
    settle(window);
    reportDrawing(QStringLiteral("draw %1 days of hourly figures").arg(days), window,
                  now - days * DayMs, now);
    reportDrawing(QStringLiteral("draw the last day of raw rows"), window, now - DayMs, now);
    // A column of 90 days is narrower than an hour from 2160 columns on: then the chart
    // gathers the raw rows' five-minute figures, not the hourly ones.
    window.resize(3000, 600);
    settle(window);
    const std::int64_t rawDays = std::min<std::int64_t>(MeasurementLog::RawKeepDays, days);
    reportDrawing(
        QStringLiteral("draw %1 days of raw rows (%2 per quantity, from their five-minute figures)")
            .arg(rawDays)
            .arg(rawDays * DayMs / CycleMs),
        window, now - rawDays * DayMs + DayMs / 24, now);
    shown.reset();
    // Closing the log folds the journal into the file, as it does when the program ends.
    logged.reset();
    double bytes = 0;
    for (const char *suffix : {"", "-wal", "-shm"})
        bytes += double(QFileInfo(path + QLatin1StringView(suffix)).size());
    report(QStringLiteral("log file for %1 days").arg(days), bytes / 1e6, "MB", 200);
    return 0;
}
