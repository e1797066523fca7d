#pragma once

#include "loggedquantity.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcMeasurementLog)

// One poll cycle's accepted values with their time; a quantity the cycle did not accept has
// no value.
struct LoggedCycle
{
    std::int64_t timeMs;
    std::array<std::optional<double>, LoggedQuantityCount> values;
};

// One column of a chart: the values that fall into it, as their time, minimum, mean and maximum.
struct LogBucket
{
    std::int64_t timeMs;
    double minimum;
    double mean;
    double maximum;
};

// Per asked quantity, its non-empty columns in time order.
using LogColumns = std::vector<std::vector<LogBucket>>;

// Cycles that came but could not be stored: from when to when, how many and why.
struct LogGap
{
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t cycles = 0;
    QString reason;
};

// A chart's question to the log: `quantities` from `fromMs` up to `toMs`, gathered into
// `columns` equal columns.
struct LogQuery
{
    std::vector<std::size_t> quantities;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    int columns = 0;
};

// The log's SQLite file: every accepted value with its time for RawKeepDays days, and per
// quantity the minimum, mean and maximum of every five minutes for as long and of every hour
// for good. A chart reads the coarsest of these whose periods still fit into its columns, so a
// long range costs thousands of rows, not hundreds of thousands.
// Every call may wait for the disk or for another program's lock on the file, so the store
// belongs to one thread away from the windows, which is the only one to use it.
class LogStore
{
public:
    static constexpr std::int64_t HourMs = 3600 * 1000;
    static constexpr std::int64_t FiveMinutesMs = 5 * 60 * 1000;
    static constexpr std::int64_t RawKeepDays = 90;
    // How long a statement waits for another program's lock unless told otherwise.
    static constexpr int DefaultLockWaitMs = 5000;

    // Makes `folder` if it is missing, and says why that failed, or nothing.
    static QString makeFolder(const QString &folder);

    explicit LogStore(const QString &folder);
    ~LogStore();
    LogStore(const LogStore &) = delete;
    LogStore &operator=(const LogStore &) = delete;

    QString filePath() const { return m_path; }
    // How long a statement waits for another program's lock on the file before it fails; from
    // the next statement on.
    void setLockWaitMs(int ms);
    bool isOpen() const { return m_insert != nullptr; }

    // Opens or creates the file, making its folder if need be. A damaged file is moved aside
    // under a name dated `nowMs` and a new one started.
    bool open(std::int64_t nowMs);

    // Stores `cycles`, in time order, and `gap` if there is one, in one transaction; rolls up
    // the periods that ended before the last cycle and drops rows older than RawKeepDays days.
    // On failure nothing of them is stored and they can be written again; a damaged file is
    // moved aside and a new one opened for that next try.
    bool write(std::span<const LoggedCycle> cycles, const std::optional<LogGap> &gap = {});
    // Stores `gap` alone.
    bool writeGap(const LogGap &gap);
    // Keeps `gap` in a small file beside the log, for the next open() to store, when the log
    // itself cannot take it. Says whether it was kept.
    bool keepGapForLater(const LogGap &gap);

    // The values of `query`, leaving out empty columns. Columns narrower than five minutes are
    // taken from the raw rows, wider ones from the five-minute or hourly figures and the raw
    // rows of the period under way; a period counts in the column where it starts. `nowMs`
    // tells which raw rows may have been dropped already.
    LogColumns buckets(const LogQuery &query, std::int64_t nowMs) const;

    // The gaps that overlap `fromMs` up to `toMs`, in time order.
    std::vector<LogGap> gaps(std::int64_t fromMs, std::int64_t toMs) const;

    // Why the last open or write failed, or empty once one succeeded.
    QString problem() const { return m_problem; }
    // The cause of that failure in a few words ("the disk is full"), or empty.
    QString cause() const { return m_cause; }
    // Where a damaged file went since the last call, or empty.
    QString takeMovedAsidePath() { return std::exchange(m_movedAsidePath, QString()); }

private:
    bool openFile();
    // Stores the gaps keepGapForLater() kept and removes their file.
    void storeKeptGaps();
    bool prepareSchema();
    void close();
    void moveAsideDamaged(std::int64_t nowMs);
    bool writeOnce(std::span<const LoggedCycle> cycles, const std::optional<LogGap> &gap);
    bool insertGap(const LogGap &gap);
    // Runs a statement without results; a failure counts as a failed write.
    bool runWrite(const QString &statement);
    void rollBack();
    // Sets `pruned` when old rows went, which leaves the journal worth folding into the file.
    bool rollUpAndPrune(std::int64_t nowMs, bool *pruned);
    bool failed(const QString &what, const QSqlError &error);

    QString m_folder;
    QString m_path;
    QString m_keptGapsPath;
    QString m_connection;
    QSqlDatabase m_db;
    std::unique_ptr<QSqlQuery> m_insert;
    // Per rollup level, its statement and the first period not rolled up yet.
    std::vector<std::unique_ptr<QSqlQuery>> m_rollUps;
    std::vector<std::int64_t> m_nextPeriods;
    // The last failure, to tell a damaged file from other trouble.
    QSqlError m_lastError;
    QString m_problem;
    QString m_cause;
    QString m_movedAsidePath;
    int m_lockWaitMs = DefaultLockWaitMs;
};
