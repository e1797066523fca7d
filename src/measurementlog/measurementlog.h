#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class Clock;
class QSqlQuery;

// One value a poll cycle accepted; `quantity` indexes loggedQuantities.
struct LoggedValue
{
    std::size_t quantity;
    double value;
};

// One column of a chart: the values that fall into it, as their time, minimum, mean and maximum.
struct LogBucket
{
    std::int64_t timeMs;
    double minimum;
    double mean;
    double maximum;
};

// The long-term log of measured values in an SQLite file: every accepted value with its time
// for RawKeepDays days, and per quantity the minimum, mean and maximum of every five minutes
// for as long and of every hour for good. A chart reads the coarsest of these whose periods
// still fit into its columns, so a long range costs thousands of rows, not hundreds of
// thousands.
// A log that cannot be opened or written never stops anybody: it reports why through
// statusText(). One that could not be opened stays off; a failed write is tried again with the
// next cycle's values. A damaged file is moved aside and a new one started.
class MeasurementLog : public QObject
{
    Q_OBJECT
public:
    static constexpr std::int64_t HourMs = 3600 * 1000;
    static constexpr std::int64_t FiveMinutesMs = 5 * 60 * 1000;
    static constexpr std::int64_t RawKeepDays = 90;

    // The user's data folder for the log: $XDG_DATA_HOME/corvalen on Linux.
    static QString defaultFolder();

    // Opens or creates the log in `folder`. Time stamps are `epochMs` (milliseconds since
    // 1970 UTC at the clock's zero) plus the clock's time.
    MeasurementLog(const QString &folder, const Clock &clock, std::int64_t epochMs,
                   QObject *parent = nullptr);
    ~MeasurementLog() override;

    QString filePath() const { return m_path; }
    std::int64_t nowMs() const;

    // Stores one cycle's accepted values, stamped now, in one transaction; rolls up the
    // periods that ended since the last call and drops rows older than RawKeepDays days.
    void record(std::span<const LoggedValue> values);

    // Why logging is off, or empty while it works.
    QString statusText() const { return m_status; }

    // For each of `quantities`, the values from `fromMs` up to `toMs` gathered into `columns`
    // equal columns, leaving out empty ones. Columns narrower than five minutes are taken from
    // the raw rows, wider ones from the five-minute or hourly figures and the raw rows of the
    // period under way; a period counts in the column where it starts.
    std::vector<std::vector<LogBucket>> buckets(std::span<const std::size_t> quantities,
                                                std::int64_t fromMs, std::int64_t toMs,
                                                int columns) const;

signals:
    void statusChanged(const QString &text);
    // A cycle's values stamped `atMs` are stored.
    void cycleStored(std::int64_t atMs);

private:
    bool open();
    bool prepareSchema();
    void close();
    void moveAsideCorrupt();
    bool rollUpAndPrune(std::int64_t nowMs);
    void checkpointInBackground();
    bool failed(const QString &what, const QSqlQuery &query);
    void setStatus(const QString &text);

    QString m_path;
    QString m_connection;
    const Clock &m_clock;
    std::int64_t m_epochMs;
    QSqlDatabase m_db;
    std::unique_ptr<QSqlQuery> m_insert;
    // Per rollup level, its statement and the first period not rolled up yet.
    std::vector<std::unique_ptr<QSqlQuery>> m_rollUps;
    std::vector<std::int64_t> m_nextPeriods;
    bool m_checkpointDue = false;
    // Folds the journal into the file away from the user interface: that costs a flush to
    // disk, which can take longer than a whole cycle may.
    QThreadPool m_background;
    // The last failure, to tell a damaged file from other trouble.
    QSqlError m_lastError;
    QString m_status;
};
