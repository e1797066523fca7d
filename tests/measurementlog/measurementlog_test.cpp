/*
 * Exercises MeasurementLog, which records cycles of readings into an SQLite file and answers
 * minimum, mean and maximum columns over a time range, drawn from raw rows and from five-minute
 * and hourly rollups. A VirtualClock that each test advances decides every timestamp, so all
 * expected times are exact. waitUntilIdle() is called before the file is read, and rowsOf()
 * inspects the file through a connection of its own. The remaining tests cover failures: another
 * program's lock, file-size limits, a full tmpfs, and files that cannot be opened or are damaged.
 * They check the status text, retry delays, the bounded queue, the gaps table and finish().
 */
#include "filesizelimit.h"
#include "loglock.h"
#include "measurementlog.h"
#include "measurementlogcsv.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// Buckets compare by their figures, the mean up to rounding.
static bool operator==(const LogBucket &a, const LogBucket &b)
{
    // Times and extremes must match exactly. Only the mean allows 1e-9, since it comes from a
    // division such as (25.0 + 25.4) / 2.
    return a.timeMs == b.timeMs && a.minimum == b.minimum && a.maximum == b.maximum &&
           std::abs(a.mean - b.mean) < 1e-9;
}

// Lets googletest print a bucket as {time, minimum, mean, maximum} when an expectation fails.
static void PrintTo(const LogBucket &bucket, std::ostream *out)
{
    *out << "{" << bucket.timeMs << ", " << bucket.minimum << ", " << bucket.mean << ", "
         << bucket.maximum << "}";
}

namespace {

// Quantity indices for record() and buckets(). Their columns in the file are named temperature and
// redox, as the SQL below reads them.
constexpr std::size_t Temperature = 0;
constexpr std::size_t Redox = 3;
constexpr std::int64_t MinuteMs = 60 * 1000;
constexpr std::int64_t HourMs = 60 * MinuteMs;
constexpr std::int64_t DayMs = 24 * HourMs;

// Milliseconds since 1970 of 1 March 2026 at `hour`:`minute` UTC.
std::int64_t at(int hour, int minute = 0)
{
    // Every expected time is built from this one UTC day, so the checks on stored times do not
    // depend on the local time zone.
    return QDateTime(QDate(2026, 3, 1), QTime(hour, minute), QTimeZone::utc()).toMSecsSinceEpoch();
}

// Rows of `sql` run on the log file through a connection of the test's own.
std::vector<std::vector<double>> rowsOf(const QString &path, const QString &sql)
{
    std::vector<std::vector<double>> rows;
    {
        // Registered under a name of its own, apart from the log's connection. db and query live
        // in the inner block, so they are destroyed before removeDatabase below, which Qt needs in
        // order to drop the connection. The name can then be added again on the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "inspect");
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql));
        while (query.next()) {
            std::vector<double> row;
            for (int i = 0; i < query.record().count(); ++i)
                row.push_back(query.value(i).toDouble());
            rows.push_back(row);
        }
    }
    QSqlDatabase::removeDatabase("inspect");
    return rows;
}

struct LogFixture : ::testing::Test
{
    // The clock's zero is at `epochMs`.
    MeasurementLog &openLogIn(const QString &logFolder, std::int64_t epochMs)
    {
        // A log that was already open stays alive until the new one has been constructed and
        // assigned.
        opened = std::make_unique<MeasurementLog>(logFolder, clock, epochMs);
        return *opened;
    }
    MeasurementLog &openLog(std::int64_t epochMs)
    {
        opened = std::make_unique<MeasurementLog>(folder.path(), clock, epochMs);
        return *opened;
    }

    // Default log folder. Members are destroyed in reverse order, so it is removed only after
    // `opened`.
    QTemporaryDir folder;
    // Shared by every log a test opens, so a reopened log continues the same time line.
    VirtualClock clock;
    std::unique_ptr<MeasurementLog> opened;
};

} // namespace

TEST_F(LogFixture, cyclesAcrossAnHour_areRolledUpWhenTheHourEnds_andShownWithTheHourUnderWay)
{
    // Cycles come at 10:59:00, 10:59:30 and 11:00:00. The third one closes hour 10.
    MeasurementLog &log = openLog(at(10, 59));
    const std::size_t both[] = {Temperature, Redox};

    log.record(std::vector<LoggedValue>{{Temperature, 25.0}, {Redox, -200}});
    clock.advance(30 * 1000);
    log.record(std::vector<LoggedValue>{{Temperature, 25.4}});
    log.waitUntilIdle();
    // Nothing is rolled up while hour 10 is still under way.
    EXPECT_TRUE(rowsOf(log.filePath(), "SELECT * FROM hourly").empty());
    // Two one-hour columns: the hour under way comes from the raw rows.
    EXPECT_EQ(log.buckets(both, at(10), at(12), 2)[0],
              (std::vector<LogBucket>{{at(10, 30), 25.0, 25.2, 25.4}}));

    clock.advance(30 * 1000);
    log.record(std::vector<LoggedValue>{{Temperature, 26.0}});
    log.waitUntilIdle();
    // The hourly row holds minimum, mean, maximum and count for each quantity. temperature_n is 2
    // because two temperatures fell in hour 10, and redox_mean is its single -200.
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT hour * 3600000, temperature_min, temperature_mean, "
                                     "temperature_max, temperature_n, redox_mean FROM hourly"),
              (std::vector<std::vector<double>>{{double(at(10)), 25.0, 25.2, 25.4, 2, -200}}));

    // Two columns from 10:00 to 12:00 are an hour wide each and are stamped at their middles,
    // 10:30 and 11:30.
    const auto wide = log.buckets(both, at(10), at(12), 2);
    EXPECT_EQ(wide[0], (std::vector<LogBucket>{{at(10, 30), 25.0, 25.2, 25.4},
                                               {at(11, 30), 26.0, 26.0, 26.0}}));
    // Redox has a column only for hour 10. A column with no reading is left out, not filled.
    EXPECT_EQ(wide[1], (std::vector<LogBucket>{{at(10, 30), -200, -200, -200}}));
    EXPECT_TRUE(log.statusText().isEmpty());

    // Opened again, the log neither loses nor doubles the hour already rolled up.
    MeasurementLog &reopened = openLog(at(11, 1));
    reopened.record(std::vector<LoggedValue>{{Temperature, 27.0}});
    EXPECT_EQ(
        reopened.buckets(both, at(10), at(12), 2)[0],
        (std::vector<LogBucket>{{at(10, 30), 25.0, 25.2, 25.4}, {at(11, 30), 26.0, 26.5, 27.0}}));
}

TEST_F(LogFixture, rawRowsOlderThanNinetyDays_areDropped_theirHoursStay)
{
    MeasurementLog &log = openLog(at(10, 0));
    log.record(std::vector<LoggedValue>{{Temperature, 20.0}});
    // Timeline: 20.0 on day 0 at 10:00, 21.0 two days later, and 22.0 on day 90 at 11:00, after 44
    // days and then 44 days and an hour. The first row is then 90 days and an hour old and is
    // dropped. The second is 88 days and an hour old and is kept.
    clock.advance(2 * DayMs);
    log.record(std::vector<LoggedValue>{{Temperature, 21.0}});
    clock.advance(44 * DayMs);
    clock.advance(44 * DayMs + HourMs);
    log.record(std::vector<LoggedValue>{{Temperature, 22.0}});
    log.waitUntilIdle();

    EXPECT_EQ(rowsOf(log.filePath(), "SELECT t, temperature FROM raw"),
              (std::vector<std::vector<double>>{{double(at(10) + 2 * DayMs), 21.0},
                                                {double(at(11) + 90 * DayMs), 22.0}}));
    // Only the slot of 21.0 is left among the five-minute figures. The slot of 22.0 is not over
    // yet.
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT slot * 300000, temperature_mean FROM fiveminutes"),
              (std::vector<std::vector<double>>{{double(at(10) + 2 * DayMs), 21.0}}));
    // Minute columns over the dropped rows fall back to the hour's figures.
    const std::size_t temperature[] = {Temperature};
    // 120 columns over two hours are one minute wide. The 10:00 column is stamped at 10:00:30.
    EXPECT_EQ(log.buckets(temperature, at(10), at(12), 120)[0],
              (std::vector<LogBucket>{{at(10) + 30 * 1000, 20.0, 20.0, 20.0}}));
}

TEST_F(LogFixture, downsampling_givesMinimumMeanAndMaximumPerColumn_andLeavesOutEmptyOnes)
{
    MeasurementLog &log = openLog(at(12, 0));
    // One value every 12 s for ten minutes: 0, 1, ... 49, with 20 to 29 missing.
    for (int i = 0; i < 50; ++i) {
        if (i < 20 || i >= 30)
            log.record(std::vector<LoggedValue>{{Temperature, double(i)}});
        clock.advance(12 * 1000);
    }
    // After fifty steps of 12 s the clock stands at 12:10, so the redox reading is stamped 12:10.
    log.record(std::vector<LoggedValue>{{Redox, 300}});

    const std::size_t quantities[] = {Temperature, Redox};
    const auto columns = log.buckets(quantities, at(12, 0), at(12, 10), 5);
    EXPECT_EQ(columns[0], (std::vector<LogBucket>{
                              {at(12, 1), 0, 4.5, 9},
                              {at(12, 3), 10, 14.5, 19},
                              {at(12, 7), 30, 34.5, 39},
                              {at(12, 9), 40, 44.5, 49},
                          }));
    // The redox value lies at the end of the range, which is left out.
    EXPECT_TRUE(columns[1].empty());
    // Widening the range to 12:11 in a single column takes the reading in. The column is stamped
    // at its middle, 12:00 plus 330 s.
    EXPECT_EQ(log.buckets(quantities, at(12, 0), at(12, 11), 1)[1],
              (std::vector<LogBucket>{{at(12, 0) + 330 * 1000, 300, 300, 300}}));
}

TEST_F(LogFixture, columnsOfFiveMinutesOrMore_comeFromTheFiveMinuteFigures_andTheRawRowsUnderWay)
{
    MeasurementLog &log = openLog(at(12, 0));
    // One value every 12 s for half an hour: 0, 1, ... 149. The five minutes from 12:25 are
    // not over, so not rolled up yet.
    for (int i = 0; i < 150; ++i) {
        log.record(std::vector<LoggedValue>{{Temperature, double(i)}});
        clock.advance(12 * 1000);
    }
    log.waitUntilIdle();
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT count(*), max(slot) * 300000 FROM fiveminutes"),
              (std::vector<std::vector<double>>{{5, double(at(12, 20))}}));

    const std::size_t temperature[] = {Temperature};
    // Each ten-minute column spans 50 readings, for example 0 to 49 with mean 24.5. The last one
    // joins the 12:20 slot with the raw rows after 12:25.
    const std::vector<LogBucket> tenMinutes{
        {at(12, 5), 0, 24.5, 49}, {at(12, 15), 50, 74.5, 99}, {at(12, 25), 100, 124.5, 149}};
    EXPECT_EQ(log.buckets(temperature, at(12, 0), at(12, 30), 3)[0], tenMinutes);

    // Proof of where the figures come from: a changed five-minute figure shows in ten-minute
    // columns, not in three-minute ones.
    rowsOf(log.filePath(), QStringLiteral("UPDATE fiveminutes SET temperature_max = 1000 "
                                          "WHERE slot * 300000 = %1")
                               .arg(at(12, 0)));
    // Three columns over half an hour are ten minutes wide and read the five-minute rows, so the
    // edited maximum of the 12:00 slot shows.
    EXPECT_EQ(log.buckets(temperature, at(12, 0), at(12, 30), 3)[0][0].maximum, 1000);
    // Ten columns are three minutes wide and read raw rows. 12:00 to 12:03 holds readings 0 to 14,
    // mean 7, untouched by the edit and stamped at 12:01:30.
    EXPECT_EQ(log.buckets(temperature, at(12, 0), at(12, 30), 10)[0][0],
              (LogBucket{at(12, 0) + 90 * 1000, 0, 7, 14}));
}

TEST_F(LogFixture, aLogYoungerThanTheRange_isShownFromItsRawRows_acrossTheHourItBegan)
{
    // The log begins at 12:40, and 150 readings 12 s apart run until 13:10.
    MeasurementLog &log = openLog(at(12, 40));
    for (int i = 0; i < 150; ++i) {
        log.record(std::vector<LoggedValue>{{Temperature, double(i)}});
        clock.advance(12 * 1000);
    }
    // The last day in two-minute columns: the half hour of polling fills fifteen of them, the
    // twenty minutes before 13:00 as well as the ten after.
    const std::size_t temperature[] = {Temperature};
    const std::int64_t end = at(13, 10);
    // 720 columns over a day are two minutes wide. Thirty minutes of readings fill 15 of them, the
    // first from 12:40 to 12:42, stamped 12:41, with readings 0 to 9.
    const auto columns = log.buckets(temperature, end - DayMs, end, 720)[0];
    ASSERT_EQ(columns.size(), 15u);
    EXPECT_EQ(columns.front(), (LogBucket{at(12, 41), 0, 4.5, 9}));
}

TEST_F(LogFixture, aFileLockedByAnotherProgram_holdsUpNeitherRecordNorItsStatus_noCycleIsLost)
{
    MeasurementLog &log = openLog(at(12));
    log.record(std::vector<LoggedValue>{{Temperature, 25.0}});
    log.waitUntilIdle();
    std::vector<std::int64_t> stored;
    QObject::connect(&log, &MeasurementLog::cycleStored,
                     [&stored](std::int64_t atMs) { stored.push_back(atMs); });
    {
        // The lock is held as another program would hold it, only for this block. The cycle
        // recorded inside the block must be stored after the block ends.
        const LogLock otherProgram(log.filePath());
        clock.advance(12 * 1000);
        log.record(std::vector<LoggedValue>{{Temperature, 25.1}});
        // Waiting for the lock on this thread ended in "database is locked" here, seconds
        // later, and the cycle was gone.
        EXPECT_TRUE(log.statusText().isEmpty()) << log.statusText().toStdString();
    }
    log.waitUntilIdle();
    EXPECT_TRUE(log.statusText().isEmpty()) << log.statusText().toStdString();
    // cycleStored is emitted once, with the time of the cycle recorded under the lock. The first
    // cycle was stored before the signal was connected.
    EXPECT_EQ(stored, (std::vector<std::int64_t>{at(12) + 12 * 1000}));
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT temperature FROM raw"),
              (std::vector<std::vector<double>>{{25.0}, {25.1}}));
}

// Cycles come about once a second: unasked, the log stores those of a few seconds in one
// transaction once WriteIntervalMs has passed since the first of them.
TEST_F(LogFixture, cyclesComingOneAfterAnother_areStoredTogether_whenTheWriteIntervalIsOver)
{
    MeasurementLog &log = openLog(at(12));
    std::vector<std::int64_t> stored;
    QObject::connect(&log, &MeasurementLog::cycleStored,
                     [&stored](std::int64_t atMs) { stored.push_back(atMs); });
    // Three cycles at 12:00:00, :01 and :02. None is written until WriteIntervalMs after the
    // first.
    for (const double temperature : {25.0, 25.1, 25.2}) {
        log.record(std::vector<LoggedValue>{{Temperature, temperature}});
        clock.advance(1000);
    }
    QEventLoop loop;
    QObject::connect(&log, &MeasurementLog::cycleStored, &loop, &QEventLoop::quit);
    // A bound for a loaded machine, not a measure.
    QTimer::singleShot(3 * MeasurementLog::WriteIntervalMs, &loop, &QEventLoop::quit);
    loop.exec();
    // One signal for the whole batch, carrying the time of its last cycle, 12:00:02.
    EXPECT_EQ(stored, (std::vector<std::int64_t>{at(12) + 2000}));
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT temperature FROM raw ORDER BY t"),
              (std::vector<std::vector<double>>{{25.0}, {25.1}, {25.2}}));
}

TEST_F(LogFixture, logThatCannotBeOpened_saysWhy_andRecordsNothing)
{
    const struct
    {
        const char *what;
        std::function<QString(const QDir &)> prepare;
    } cases[] = {
        {"folder is a file",
         [](const QDir &dir) {
             // A plain file stands where the log folder should be.
             QFile file(dir.filePath("taken"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return file.fileName();
         }},
        {"file is a folder",
         [](const QDir &dir) {
             // A folder takes the log file's name inside the log folder.
             EXPECT_TRUE(dir.mkpath("logs/measurements.db"));
             return dir.filePath("logs");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        const QString logFolder = c.prepare(QDir(scratch.path()));
        MeasurementLog &log = openLogIn(logFolder, at(12));
        log.waitUntilIdle();
        // The status names the failure and the folder. A cycle recorded afterwards shows up in no
        // column.
        EXPECT_TRUE(log.statusText().startsWith("Measurement log off: cannot "));
        EXPECT_TRUE(log.statusText().contains(logFolder)) << log.statusText().toStdString();
        log.record(std::vector<LoggedValue>{{Temperature, 25.0}});
        const std::size_t temperature[] = {Temperature};
        EXPECT_TRUE(log.buckets(temperature, at(11), at(13), 10)[0].empty());
    }
}

TEST_F(LogFixture, logThatCouldNotBeOpened_isOpenedASecondLater_withTheCyclesThatCameMeanwhile)
{
    const auto record = [this](double temperature) {
        opened->record(std::vector<LoggedValue>{{Temperature, temperature}});
        opened->waitUntilIdle();
    };
    {
        // The limit is held only while the log opens, so that open fails. After the block, files
        // may grow again.
        const FileSizeLimit diskFull(1);
        ASSERT_TRUE(diskFull.active());
        openLog(at(12));
        opened->waitUntilIdle();
    }
    EXPECT_TRUE(opened->statusText().startsWith("Measurement log off: cannot open"))
        << opened->statusText().toStdString();
    // Space is free again; the next try waits a second from the failed one.
    record(25.0);
    clock.advance(500);
    record(25.1);
    // Half a second after the failure no new try has been made, so the status still stands and
    // both cycles wait in the queue.
    EXPECT_FALSE(opened->statusText().isEmpty());

    clock.advance(500);
    // At a full second the open is tried again and succeeds. The three queued cycles are written
    // with their own times, 0, 500 and 1000 ms after noon.
    record(25.2);
    EXPECT_TRUE(opened->statusText().isEmpty()) << opened->statusText().toStdString();
    EXPECT_EQ(rowsOf(opened->filePath(), "SELECT t, temperature FROM raw"),
              (std::vector<std::vector<double>>{{double(at(12)), 25.0},
                                                {double(at(12) + 500), 25.1},
                                                {double(at(12) + 1000), 25.2}}));
}

TEST_F(LogFixture, fullDisk_turnsLoggingOffWithTheReason_andIsTriedAgainAfterDoublingDelays)
{
    // Starting at 12:59 puts the failing write at 13:00:10, past the hour, so hour 12's rollup is
    // part of that write.
    MeasurementLog &log = openLog(at(12, 59));
    std::vector<QString> reported;
    QObject::connect(&log, &MeasurementLog::statusChanged,
                     [&reported](const QString &text) { reported.push_back(text); });
    const auto record = [&log](double temperature) {
        log.record(std::vector<LoggedValue>{{Temperature, temperature}});
        log.waitUntilIdle();
    };
    record(25.0);
    {
        const FileSizeLimit full(1);
        ASSERT_TRUE(full.active());
        // Into the next hour: the failed write takes the hour's rollup with it.
        clock.advance(70 * 1000);
        record(25.1);
        // Tried again a second later, and failing again, then two seconds later.
        clock.advance(1000);
        record(25.2);
    }
    // Both failed writes report one status change between them. The failed retry does not report
    // it again.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "Measurement log off: cannot write " + log.filePath() +
                               ": the file-size limit was reached");

    // Delays double: the retry came 1 s after the first failure, so the next try is due 2 s after
    // the retry. At 1 s nothing is tried, and only 25.0 is on file.
    clock.advance(1000);
    record(25.3);
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT temperature FROM raw"),
              (std::vector<std::vector<double>>{{25.0}}));

    clock.advance(1000);
    record(25.4);
    EXPECT_TRUE(log.statusText().isEmpty());
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT temperature FROM raw"),
              (std::vector<std::vector<double>>{{25.0}, {25.1}, {25.2}, {25.3}, {25.4}}));
    // Once the writes succeed, hour 12 is rolled up from 25.0 alone. 25.1 and the later cycles
    // belong to hour 13.
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT hour * 3600000, temperature_mean FROM hourly"),
              (std::vector<std::vector<double>>{{double(at(12)), 25.0}}));
}

TEST_F(LogFixture, writeThatFailedOnAnotherProgramsLock_isTriedASecondLater_andTheStatusClears)
{
    MeasurementLog &log = openLog(at(12));
    const auto record = [&log](double temperature) {
        log.record(std::vector<LoggedValue>{{Temperature, temperature}});
        log.waitUntilIdle();
    };
    record(25.0);
    {
        const LogLock otherProgram(log.filePath());
        clock.advance(1000);
        // Fails once the wait for the lock runs out.
        record(25.1);
        EXPECT_EQ(log.statusText(), "Measurement log off: cannot write " + log.filePath() +
                                        ": the database is locked by another program");
    }
    // A second later the retry finds the lock gone and writes both queued cycles.
    clock.advance(1000);
    record(25.2);
    EXPECT_TRUE(log.statusText().isEmpty()) << log.statusText().toStdString();
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT temperature FROM raw"),
              (std::vector<std::vector<double>>{{25.0}, {25.1}, {25.2}}));
}

TEST_F(LogFixture, finish_triesTheQueueOnceMoreWhateverTheDelay_andSaysWhatIsNotStored)
{
    const struct
    {
        const char *what;
        bool lockHeldAtTheEnd;
    } cases[] = {
        {"lock released before the end", false},
        {"lock held across the end", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        MeasurementLog &log = openLogIn(scratch.path(), at(12));
        const auto record = [&log](double temperature) {
            log.record(std::vector<LoggedValue>{{Temperature, temperature}});
            log.waitUntilIdle();
        };
        // Time of the first cycle. The expected unstored range is measured from it.
        const std::int64_t start = log.nowMs();
        record(25.0);
        {
            const FileSizeLimit full(1);
            ASSERT_TRUE(full.active());
            clock.advance(1000);
            record(25.1);
        }
        // The lock is taken after the size limit ends, so in the held case the lock is what stops
        // the final try.
        auto otherProgram = std::make_unique<LogLock>(log.filePath());
        // Within the retry delay: queued, not tried.
        clock.advance(500);
        record(25.2);
        if (!c.lockHeldAtTheEnd)
            otherProgram.reset();
        // finish() tries the queue once, whatever the retry delay. With the lock released it
        // stores 25.1 and 25.2. With the lock held it stores nothing and reports both cycles, 1000
        // to 1500 ms after the start.
        const MeasurementLog::Unstored unstored = log.finish();
        otherProgram.reset();

        const std::vector<std::vector<double>> stored =
            rowsOf(log.filePath(), "SELECT temperature FROM raw");
        if (c.lockHeldAtTheEnd) {
            EXPECT_EQ(stored, (std::vector<std::vector<double>>{{25.0}}));
            EXPECT_EQ(unstored.count, 2u);
            EXPECT_EQ(unstored.fromMs, start + 1000);
            EXPECT_EQ(unstored.toMs, start + 1500);
            EXPECT_EQ(unstored.reason, "Measurement log off: cannot write " + log.filePath() +
                                           ": the database is locked by another program");
            EXPECT_EQ(unstored.cause, "the database is locked by another program");
            EXPECT_TRUE(unstored.recordedAsGap);
        } else {
            EXPECT_EQ(stored, (std::vector<std::vector<double>>{{25.0}, {25.1}, {25.2}}));
            EXPECT_EQ(unstored.count, 0u);
        }
        // Later calls tell the same, and record() has nothing to write to any more.
        log.record(std::vector<LoggedValue>{{Temperature, 26.0}});
        // A cycle recorded after finish() is not queued, so a second finish() reports the same
        // count.
        EXPECT_EQ(log.finish().count, unstored.count);

        // The file could not take even the gap: the next start stores it.
        MeasurementLog &next = openLogIn(scratch.path(), start + 60 * 1000);
        next.waitUntilIdle();
        // The reopened log holds the gap that finish() could not write, with the same range, count
        // and cause.
        const std::vector<LogGap> gaps = next.gaps(start, start + 60 * 1000);
        if (c.lockHeldAtTheEnd) {
            ASSERT_EQ(gaps.size(), 1u);
            EXPECT_EQ(gaps[0].fromMs, start + 1000);
            EXPECT_EQ(gaps[0].toMs, start + 1500);
            EXPECT_EQ(gaps[0].cycles, 2);
            EXPECT_EQ(gaps[0].reason, "the database is locked by another program");
        } else {
            EXPECT_TRUE(gaps.empty());
        }
        // No .txt file may be left in the log folder, whichever case ran.
        EXPECT_EQ(QDir(scratch.path()).entryList({"*.txt"}), QStringList());
    }
}

TEST_F(LogFixture, cyclesBeyondWhatTheLogKeeps_areCounted_andRecordedAsAGapOnceAWriteSucceeds)
{
    MeasurementLog &log = openLog(at(12));
    log.record(std::vector<LoggedValue>{{Temperature, 20.0}});
    log.waitUntilIdle();
    std::vector<QString> reported;
    QObject::connect(&log, &MeasurementLog::statusChanged,
                     [&reported](const QString &text) { reported.push_back(text); });
    std::int64_t firstDroppedMs = 0;
    {
        // While the limit holds, QueueCapacity + 3 cycles 10 ms apart overflow the queue by three.
        // firstDroppedMs marks the first cycle beyond capacity.
        const FileSizeLimit full(1);
        ASSERT_TRUE(full.active());
        // Ten cycles a second, more than any poll period gives, so the queue fills within the
        // minute before the next try.
        for (std::size_t i = 0; i < MeasurementLog::QueueCapacity + 3; ++i) {
            clock.advance(10);
            if (i == MeasurementLog::QueueCapacity)
                firstDroppedMs = log.nowMs();
            log.record(std::vector<LoggedValue>{{Temperature, 21.0}});
        }
        log.waitUntilIdle();
    }
    // The status adds the number of lost cycles to the reason.
    EXPECT_EQ(log.statusText(), "Measurement log off: cannot write " + log.filePath() +
                                    ": the file-size limit was reached; cycles lost: 3");

    // The cycle that sets off the write still finds the queue full.
    clock.advance(60 * 1000);
    const std::int64_t lastDroppedMs = log.nowMs();
    // This cycle, 60 s later, is the fourth dropped. The gap runs from the first dropped cycle to
    // this one and counts 4, while the QueueCapacity cycles of 21.0 are stored.
    log.record(std::vector<LoggedValue>{{Temperature, 22.0}});
    log.waitUntilIdle();
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT temperature, count(*) FROM raw GROUP BY temperature"),
              (std::vector<std::vector<double>>{{20.0, 1},
                                                {21.0, double(MeasurementLog::QueueCapacity)}}));
    const std::vector<LogGap> gaps = log.gaps(at(11), at(13));
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].fromMs, firstDroppedMs);
    EXPECT_EQ(gaps[0].toMs, lastDroppedMs);
    EXPECT_EQ(gaps[0].cycles, 4);
    EXPECT_EQ(gaps[0].reason, "the file-size limit was reached");
    // The gap lies wholly in hour 12, so a query from 13:00 to 14:00 finds none.
    EXPECT_TRUE(log.gaps(at(13), at(14)).empty());

    // Said once, in the program's words, until something else is to be said.
    const auto timeText = [](std::int64_t ms) {
        // The expected notice shows its times in local time, as fromMSecsSinceEpoch gives them.
        return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss");
    };
    const QString notice =
        QStringLiteral("Measurement log: 4 cycles from %1 to %2 were not recorded: "
                       "the file-size limit was reached")
            .arg(timeText(firstDroppedMs), timeText(lastDroppedMs));
    EXPECT_EQ(log.statusText(), notice);
    clock.advance(1000);
    log.record(std::vector<LoggedValue>{{Temperature, 22.1}});
    log.waitUntilIdle();
    // The next successful cycle leaves the notice standing without reporting it again, and the gap
    // is not recorded twice.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), notice), 1);
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT count(*) FROM raw WHERE temperature = 22.1"),
              (std::vector<std::vector<double>>{{1}}));
    EXPECT_EQ(log.gaps(at(11), at(13)).size(), 1u);
}

// A log begun before gaps were recorded opens as it is, gaining the table.
TEST_F(LogFixture, fileWithoutTheGapsTable_opens_andGainsIt)
{
    const QString path = QDir(folder.path()).filePath("measurements.db");
    {
        MeasurementLog &log = openLog(at(12));
        log.record(std::vector<LoggedValue>{{Temperature, 20.0}});
        // finish() runs before the reset, so the first cycle is on file before the table is
        // dropped.
        log.finish();
        opened.reset();
    }
    // The test's own connection drops the gaps table, leaving a file without it.
    rowsOf(path, "DROP TABLE gaps");
    MeasurementLog &log = openLog(at(12, 1));
    log.record(std::vector<LoggedValue>{{Temperature, 21.0}});
    log.waitUntilIdle();
    EXPECT_TRUE(log.statusText().isEmpty()) << log.statusText().toStdString();
    EXPECT_EQ(rowsOf(path, "SELECT count(*) FROM gaps"), (std::vector<std::vector<double>>{{0}}));
    EXPECT_EQ(rowsOf(path, "SELECT temperature FROM raw"),
              (std::vector<std::vector<double>>{{20.0}, {21.0}}));
}

TEST_F(LogFixture, corruptFile_isMovedAsideUnderADatedName_saidInTheStatus_andANewLogStarts)
{
    // 22 characters repeated 400 times give 8800 bytes of text, which SQLite cannot read as a
    // database.
    const QByteArray garbage = QByteArray("not a database at all ").repeated(400);
    {
        QFile file(QDir(folder.path()).filePath("measurements.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    MeasurementLog &log = openLog(at(12));
    log.waitUntilIdle();

    // The aside name carries the opening time in local time, formatted yyyyMMdd-HHmmss.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(at(12)).toString("yyyyMMdd-HHmmss");
    const QString asidePath = QDir(folder.path()).filePath("measurements-damaged-" + stamp + ".db");
    QFile aside(asidePath);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), garbage);
    EXPECT_EQ(log.statusText(), "Measurement log: the file was damaged and moved aside to " +
                                    asidePath + ", a new log began");

    log.record(std::vector<LoggedValue>{{Temperature, 25.0}});
    const std::size_t temperature[] = {Temperature};
    // The new log records at once: one column from 11:00 to 13:00 holds the 25.0.
    EXPECT_EQ(log.buckets(temperature, at(11), at(13), 1)[0].size(), 1u);
}

// NaN, infinity and the devices' 65535 are readings without a value: stored as none, not as
// a number, so that no column and no exported field shows one there.
TEST_F(LogFixture, readingsWithoutAValue_areStoredAsNone_andShowNoValue)
{
    MeasurementLog &log = openLog(at(12));
    const double readings[] = {25.0, std::nan(""), std::numeric_limits<double>::infinity(),
                               LoggedValue::NoValue, 25.4};
    for (const double reading : readings) {
        log.record(std::vector<LoggedValue>{{Temperature, reading}, {Redox, 300}});
        clock.advance(MinuteMs);
    }
    log.waitUntilIdle();
    EXPECT_EQ(rowsOf(log.filePath(), "SELECT temperature IS NULL, redox FROM raw ORDER BY t"),
              (std::vector<std::vector<double>>{{0, 300}, {1, 300}, {1, 300}, {1, 300}, {0, 300}}));

    // A column a cycle: those without a temperature have none, and export empty fields.
    const std::size_t both[] = {Temperature, Redox};
    const LogColumns columns = log.buckets(both, at(12), at(12, 5), 5);
    // Five one-minute columns: only the first and the last have a temperature, while redox has all
    // five.
    EXPECT_EQ(columns[0], (std::vector<LogBucket>{{at(12) + 30 * 1000, 25.0, 25.0, 25.0},
                                                  {at(12, 4) + 30 * 1000, 25.4, 25.4, 25.4}}));
    EXPECT_EQ(columns[1].size(), 5u);
    const QList<QByteArray> lines = measurementLogCsv(both, columns, QLocale::c()).split('\n');
    ASSERT_EQ(lines.size(), 7);
    for (int line = 2; line <= 4; ++line)
        EXPECT_TRUE(lines[line].endsWith(";;;;300;300;300;\r")) << lines[line].toStdString();
    EXPECT_TRUE(lines[5].endsWith(";25.4;25.4;25.4;300;300;300;\r")) << lines[5].toStdString();
}

// In a child process of its own, so that its file-size limit holds up nothing of the test's:
// the log's file grows to the limit, the status says so in the program's words, and the cycles
// that came meanwhile are kept and stored once the file may grow again.
TEST(LogUnderAFileSizeLimit, saysTheLimitWasReached_andKeepsTheQueuedCycles)
{
    QTemporaryDir folder;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // The child writes its failure text to the pipe and exits with 1, or exits with 0. _exit ends
    // it without running the test framework's exit handling.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        const auto fail = [&](const QString &why) {
            const QByteArray text = why.toUtf8();
            [[maybe_unused]] const auto written = ::write(pipe[1], text.data(), text.size());
            ::_exit(1);
        };
        VirtualClock clock;
        MeasurementLog log(folder.path(), clock, at(12));
        log.waitUntilIdle();
        int stored = 0;
        int queued = 0;
        {
            // The file-size limit applies to this child process alone.
            const FileSizeLimit limit(256 * 1024);
            if (!limit.active())
                fail("no file-size limit");
            // The journal grows by a page or more a cycle until the limit stops it.
            for (int i = 0; i < 1000 && log.statusText().isEmpty(); ++i) {
                clock.advance(1000);
                log.record(std::vector<LoggedValue>{{Temperature, 20.0}});
                log.waitUntilIdle();
                ++stored;
            }
            const QString expected = "Measurement log off: cannot write " + log.filePath() +
                                     ": the file-size limit was reached";
            if (log.statusText() != expected)
                fail("status: " + log.statusText());
            // The last cycle of the loop is the one that hit the limit, so it is not counted as
            // stored.
            --stored;
            // Five more cycles are queued while the limit holds.
            for (; queued < 5; ++queued) {
                clock.advance(1000);
                log.record(std::vector<LoggedValue>{{Temperature, 21.0}});
                log.waitUntilIdle();
            }
            // storeQueued() tries at once and fails again. It must report the five queued cycles
            // plus the one that hit the limit.
            const MeasurementLog::Unstored unstored = log.storeQueued();
            if (unstored.count != std::size_t(queued + 1) ||
                unstored.cause != "the file-size limit was reached")
                fail(QStringLiteral("not stored: %1, %2").arg(unstored.count).arg(unstored.cause));
        }
        // With the limit gone, a cycle RetryMs later triggers the write of everything queued.
        clock.advance(MeasurementLog::RetryMs);
        log.record(std::vector<LoggedValue>{{Temperature, 22.0}});
        log.waitUntilIdle();
        if (!log.statusText().isEmpty())
            fail("status once the limit was lifted: " + log.statusText());
        const MeasurementLog::Unstored unstored = log.finish();
        if (unstored.count != 0)
            fail(QStringLiteral("%1 cycles not stored at the end").arg(unstored.count));
        const auto rows = rowsOf(log.filePath(), "SELECT count(*) FROM raw");
        // Expected rows: the stored cycles, the one that hit the limit, the five queued and the
        // final 22.0.
        if (rows != std::vector<std::vector<double>>{{double(stored + 1 + queued + 1)}})
            fail(QStringLiteral("%1 rows stored of %2")
                     .arg(rows.at(0).at(0))
                     .arg(stored + queued + 2));
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray told;
    char buffer[512];
    // Reads until the child's end of the pipe closes, which happens when it exits.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << told.toStdString();
}

// A small file system of the test's own, filled up: the status says the disk is full, and the
// cycles that came meanwhile are stored once there is room again. Mounting needs root.
TEST(LogOnAFullDisk, saysTheDiskIsFull_andStoresTheQueuedCyclesOnceThereIsRoom)
{
    QTemporaryDir mountPoint;
    // A 512 KiB tmpfs. When mounting is refused, the test is skipped.
    if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0,
                "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    // Unmounts lazily and frees the copied path when the test ends, early ASSERT returns included.
    // It is declared before the log, so the log is destroyed first.
    const std::unique_ptr<const char, void (*)(const char *)> unmount(
        strdup(QFile::encodeName(mountPoint.path()).constData()), [](const char *path) {
            ::umount2(path, MNT_DETACH);
            std::free(const_cast<char *>(path));
        });
    VirtualClock clock;
    auto log = std::make_unique<MeasurementLog>(mountPoint.path(), clock, at(12));
    const auto record = [&](double temperature) {
        // Each cycle moves the clock a full RetryMs, so a write is tried on every cycle, even
        // after a failure.
        clock.advance(MeasurementLog::RetryMs);
        log->record(std::vector<LoggedValue>{{Temperature, temperature}});
        log->waitUntilIdle();
    };
    record(20.0);
    ASSERT_TRUE(log->statusText().isEmpty()) << log->statusText().toStdString();

    const QString fillerPath = QDir(mountPoint.path()).filePath("filler");
    {
        QFile filler(fillerPath);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Writes 4 KiB blocks until one comes back short, which fills the file system.
        while (filler.write(block) == block.size()) {
        }
    }
    // Pages the journal holds already may take a few cycles more.
    int recorded = 0;
    // recorded counts every 21.0 cycle, including the one that found the disk full. 100 bounds the
    // loop.
    while (recorded < 100 && log->statusText().isEmpty()) {
        record(21.0);
        ++recorded;
    }
    EXPECT_EQ(log->statusText(),
              "Measurement log off: cannot write " + log->filePath() + ": the disk is full");

    ASSERT_TRUE(QFile::remove(fillerPath));
    // Removing the filler frees the space, and the next cycle writes the queued ones.
    record(22.0);
    EXPECT_TRUE(log->statusText().isEmpty()) << log->statusText().toStdString();
    EXPECT_EQ(log->finish().count, 0u);
    EXPECT_EQ(rowsOf(log->filePath(), "SELECT temperature, count(*) FROM raw GROUP BY temperature"),
              (std::vector<std::vector<double>>{{20.0, 1}, {21.0, double(recorded)}, {22.0, 1}}));
    // Closes the log before the unmount guard runs.
    log.reset();
}
