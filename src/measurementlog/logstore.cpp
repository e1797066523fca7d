#include "logstore.h"

#include "safefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/statvfs.h>
#endif

Q_LOGGING_CATEGORY(lcMeasurementLog, "corvalen.measurementlog", QtWarningMsg)

namespace {

const QString FileName = QStringLiteral("measurements.db");
// Gaps the log could not take when the program ended: a line each, "from;to;cycles;reason".
const QString KeptGapsFileName = QStringLiteral("measurements-unrecorded.txt");
constexpr qint64 MaxKeptGapsSize = 1024 * 1024;
constexpr std::int64_t DayMs = 24 * LogStore::HourMs;

// SQLite's primary result codes that the log tells apart.
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
constexpr int SqliteIoError = 10;
constexpr int SqliteCorrupt = 11;
constexpr int SqliteFull = 13;
constexpr int SqliteNotADatabase = 26;
// A failed write lies within this of the file-size limit: SQLite writes a page at a time.
constexpr qint64 FileSizeMargin = 64 * 1024;
// Less free space than this on the log's disk counts as a full disk.
constexpr qint64 FullDiskMargin = 1024 * 1024;

// The texts are the log's, whichever thread writes them.
QString tr(const char *source)
{
    return QCoreApplication::translate("MeasurementLog", source);
}

// The primary code of SQLite's extended result code, or -1 for an error from elsewhere.
int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1;
}

bool isCorruption(const QSqlError &error)
{
    const int code = primaryCode(error);
    return code == SqliteCorrupt || code == SqliteNotADatabase;
}

// Whether one of the log's files has grown to this process's file-size limit (`ulimit -f`).
// SQLite keeps no errno apart from a write that failed with EFBIG, so the sizes tell.
bool atFileSizeLimit([[maybe_unused]] const QString &path)
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    const auto limitBytes = qint64(limit.rlim_cur);
    if (limitBytes < FileSizeMargin)
        return true;
    for (const char *suffix : {"", "-wal", "-journal"}) {
        const QFileInfo file(path + QLatin1StringView(suffix));
        if (file.exists() && file.size() + FileSizeMargin >= limitBytes)
            return true;
    }
#endif
    return false;
}

bool diskNearlyFull([[maybe_unused]] const QString &folder)
{
#ifdef Q_OS_UNIX
    struct statvfs disk
    {};
    if (statvfs(QFile::encodeName(folder).constData(), &disk) == 0)
        return qint64(disk.f_bavail) * qint64(disk.f_frsize) < FullDiskMargin;
#endif
    return false;
}

QString column(std::size_t quantity, const char *suffix = "")
{
    return QLatin1StringView(loggedQuantities[quantity].column) + QLatin1StringView(suffix);
}

QString rawColumns(const QString &type)
{
    QStringList columns;
    for (std::size_t q = 0; q < LoggedQuantityCount; ++q)
        columns << column(q) + type;
    return columns.join(u", ");
}

// A table of figures per period: for each quantity the minimum, mean and maximum of its values
// in the period and how many there were.
struct RollupLevel
{
    const char *table;
    // The period's number, its start divided by its length.
    const char *key;
    std::int64_t periodMs;
    // Kept as long as the raw rows, or for good.
    bool keptForGood;
};

constexpr std::array<RollupLevel, 2> rollupLevels{{
    {"fiveminutes", "slot", LogStore::FiveMinutesMs, false},
    {"hourly", "hour", LogStore::HourMs, true},
}};

QString rollupColumns()
{
    QStringList columns;
    for (std::size_t q = 0; q < LoggedQuantityCount; ++q) {
        columns << column(q, "_min REAL") << column(q, "_mean REAL") << column(q, "_max REAL")
                << column(q, "_n INTEGER");
    }
    return columns.join(u", ");
}

// Rolls the raw rows of [:from, :to) up into one row per period of `level`.
QString rollUpStatement(const RollupLevel &level)
{
    QStringList targets{QLatin1StringView(level.key)};
    QStringList figures{QStringLiteral("t / %1").arg(level.periodMs)};
    for (std::size_t q = 0; q < LoggedQuantityCount; ++q) {
        const QString c = column(q);
        targets << c + QStringLiteral("_min") << c + QStringLiteral("_mean")
                << c + QStringLiteral("_max") << c + QStringLiteral("_n");
        figures << QStringLiteral("min(%1), avg(%1), max(%1), count(%1)").arg(c);
    }
    return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) SELECT %3 FROM raw "
                          "WHERE t >= :from AND t < :to GROUP BY t / %4")
        .arg(QLatin1StringView(level.table), targets.join(u", "), figures.join(u", "))
        .arg(level.periodMs);
}

} // namespace

QString LogStore::makeFolder(const QString &folder)
{
    if (QDir().mkpath(folder))
        return QString();
    return tr("Measurement log off: cannot create the folder %1").arg(folder);
}

LogStore::LogStore(const QString &folder)
    : m_folder(folder)
    , m_path(QDir(folder).filePath(FileName))
    , m_keptGapsPath(QDir(folder).filePath(KeptGapsFileName))
    , m_connection(QStringLiteral("measurementlog-%1").arg(quintptr(this), 0, 16))
{}

LogStore::~LogStore()
{
    close();
}

bool LogStore::open(std::int64_t nowMs)
{
    close();
    m_problem = makeFolder(m_folder);
    if (!m_problem.isEmpty()) {
        m_cause = tr("its folder cannot be created");
        return false;
    }
    if (!openFile()) {
        if (!isCorruption(m_lastError))
            return false;
        // A damaged file is moved aside once and a new one started in its place.
        moveAsideDamaged(nowMs);
        if (!openFile())
            return false;
    }
    storeKeptGaps();
    return true;
}

bool LogStore::keepGapForLater(const LogGap &gap)
{
    QString error;
    std::optional<QByteArray> kept = readRegularFile(m_keptGapsPath, MaxKeptGapsSize, &error);
    if (kept) {
        QString reason = gap.reason;
        reason.replace(u'\n', u' ');
        *kept += QStringLiteral("%1;%2;%3;%4\n")
                     .arg(gap.fromMs)
                     .arg(gap.toMs)
                     .arg(gap.cycles)
                     .arg(reason)
                     .toUtf8();
        if (replaceFile(m_keptGapsPath, *kept, &error))
            return true;
    }
    qCWarning(lcMeasurementLog).noquote() << error;
    return false;
}

void LogStore::storeKeptGaps()
{
    if (!QFileInfo::exists(m_keptGapsPath))
        return;
    QString error;
    const std::optional<QByteArray> kept = readRegularFile(m_keptGapsPath, MaxKeptGapsSize, &error);
    if (!kept) {
        qCWarning(lcMeasurementLog).noquote() << error;
        return;
    }
    if (runWrite(QStringLiteral("BEGIN"))) {
        bool stored = true;
        for (const QByteArray &line : kept->split('\n')) {
            const QList<QByteArray> fields = line.split(';');
            if (fields.size() < 4)
                continue;
            // The reason is the rest of the line, whatever it holds.
            const qsizetype reasonAt = fields[0].size() + fields[1].size() + fields[2].size() + 3;
            stored = stored &&
                     insertGap({fields[0].toLongLong(), fields[1].toLongLong(),
                                fields[2].toLongLong(), QString::fromUtf8(line.mid(reasonAt))});
        }
        if (stored && runWrite(QStringLiteral("COMMIT"))) {
            if (!QFile::remove(m_keptGapsPath))
                qCWarning(lcMeasurementLog) << "cannot remove" << m_keptGapsPath;
            return;
        }
        rollBack();
    }
    // Tried again with the next open; the log itself works.
    qCWarning(lcMeasurementLog).noquote()
        << "cannot store the gaps kept in" << m_keptGapsPath << m_cause;
    m_problem.clear();
    m_cause.clear();
}

bool LogStore::openFile()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_lockWaitMs));
    if (m_db.open() && prepareSchema()) {
        m_problem.clear();
        m_cause.clear();
        return true;
    }
    if (!m_db.isOpen())
        failed(tr("cannot open %1").arg(m_path), m_db.lastError());
    close();
    return false;
}

bool LogStore::prepareSchema()
{
    QSqlQuery query(m_db);
    const QString statements[] = {
        // Readers see the last committed cycle while a write is under way, and a commit
        // costs an append to the journal, not a rewrite of the pages.
        QStringLiteral("PRAGMA journal_mode = WAL"),
        QStringLiteral("PRAGMA synchronous = NORMAL"),
        // The journal is folded into the file once an hour, after the old rows went.
        QStringLiteral("PRAGMA wal_autocheckpoint = 0"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS raw (t INTEGER PRIMARY KEY, %1)")
            .arg(rawColumns(QStringLiteral(" REAL"))),
        // Cycles that came but could not be stored; added to files that began without it.
        QStringLiteral("CREATE TABLE IF NOT EXISTS gaps (from_t INTEGER NOT NULL, "
                       "to_t INTEGER NOT NULL, cycles INTEGER NOT NULL, reason TEXT)"),
    };
    for (const QString &statement : statements) {
        if (!query.exec(statement))
            return failed(tr("cannot open %1").arg(m_path), query.lastError());
    }
    m_rollUps.clear();
    m_nextPeriods.clear();
    for (const RollupLevel &level : rollupLevels) {
        const QString table = QLatin1StringView(level.table);
        const QString key = QLatin1StringView(level.key);
        if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2 INTEGER PRIMARY KEY, %3)")
                            .arg(table, key, rollupColumns())))
            return failed(tr("cannot open %1").arg(m_path), query.lastError());
        // Periods after the last rolled-up one are rolled up from the raw rows when they end.
        if (!query.exec(QStringLiteral("SELECT max(%1) FROM %2").arg(key, table)) || !query.next())
            return failed(tr("cannot read %1").arg(m_path), query.lastError());
        m_nextPeriods.push_back(query.value(0).isNull() ? 0 : query.value(0).toLongLong() + 1);
        auto &rollUp = m_rollUps.emplace_back(std::make_unique<QSqlQuery>(m_db));
        if (!rollUp->prepare(rollUpStatement(level)))
            return failed(tr("cannot open %1").arg(m_path), rollUp->lastError());
    }

    QStringList placeholders(int(LoggedQuantityCount) + 1, QStringLiteral("?"));
    auto insert = std::make_unique<QSqlQuery>(m_db);
    if (!insert->prepare(QStringLiteral("INSERT OR REPLACE INTO raw (t, %1) VALUES (%2)")
                             .arg(rawColumns(QString()), placeholders.join(u", "))))
        return failed(tr("cannot open %1").arg(m_path), insert->lastError());
    m_insert = std::move(insert);
    return true;
}

void LogStore::setLockWaitMs(int ms)
{
    m_lockWaitMs = ms;
    if (!isOpen())
        return;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms)))
        qCWarning(lcMeasurementLog).noquote()
            << "cannot set the wait for a lock on" << m_path << query.lastError().text();
}

void LogStore::close()
{
    m_rollUps.clear();
    m_insert.reset();
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

void LogStore::moveAsideDamaged(std::int64_t nowMs)
{
    const QString stamp = QDateTime::fromMSecsSinceEpoch(nowMs).toString(u"yyyyMMdd-HHmmss");
    QString aside = m_path.chopped(3) + QStringLiteral("-damaged-%1.db").arg(stamp);
    for (int n = 2; QFile::exists(aside); ++n)
        aside = m_path.chopped(3) + QStringLiteral("-damaged-%1-%2.db").arg(stamp).arg(n);
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString from = m_path + QLatin1StringView(suffix);
        if (QFile::exists(from) && !QFile::rename(from, aside + QLatin1StringView(suffix)))
            qCWarning(lcMeasurementLog) << "cannot move" << from << "aside";
    }
    m_movedAsidePath = aside;
}

bool LogStore::write(std::span<const LoggedCycle> cycles, const std::optional<LogGap> &gap)
{
    if (!isOpen() || cycles.empty())
        return false;
    if (writeOnce(cycles, gap))
        return true;
    if (!isCorruption(m_lastError))
        return false;
    // Kept for whoever wants to rescue it; the cycles go into a new file.
    close();
    moveAsideDamaged(cycles.back().timeMs);
    return openFile() && writeOnce(cycles, gap);
}

bool LogStore::writeGap(const LogGap &gap)
{
    if (!isOpen())
        return false;
    if (!runWrite(QStringLiteral("BEGIN")))
        return false;
    if (insertGap(gap) && runWrite(QStringLiteral("COMMIT")))
        return true;
    rollBack();
    return false;
}

void LogStore::rollBack()
{
    // Its own failure says nothing new: a failed COMMIT may have ended the transaction.
    QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
}

bool LogStore::runWrite(const QString &statement)
{
    // Through a query rather than QSqlDatabase::commit() and the like, whose errors lose
    // SQLite's code and with it the cause.
    QSqlQuery query(m_db);
    return query.exec(statement) || failed(tr("cannot write %1").arg(m_path), query.lastError());
}

bool LogStore::insertGap(const LogGap &gap)
{
    QSqlQuery query(m_db);
    query.prepare(
        QStringLiteral("INSERT INTO gaps (from_t, to_t, cycles, reason) VALUES (?, ?, ?, ?)"));
    query.bindValue(0, qint64(gap.fromMs));
    query.bindValue(1, qint64(gap.toMs));
    query.bindValue(2, qint64(gap.cycles));
    query.bindValue(3, gap.reason);
    return query.exec() || failed(tr("cannot write %1").arg(m_path), query.lastError());
}

std::vector<LogGap> LogStore::gaps(std::int64_t fromMs, std::int64_t toMs) const
{
    std::vector<LogGap> found;
    if (!isOpen())
        return found;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT from_t, to_t, cycles, reason FROM gaps "
                                 "WHERE to_t >= ? AND from_t < ? ORDER BY from_t"));
    query.bindValue(0, qint64(fromMs));
    query.bindValue(1, qint64(toMs));
    if (!query.exec()) {
        qCWarning(lcMeasurementLog).noquote()
            << "cannot read" << m_path << query.lastError().text();
        return found;
    }
    while (query.next()) {
        found.push_back({query.value(0).toLongLong(), query.value(1).toLongLong(),
                         query.value(2).toLongLong(), query.value(3).toString()});
    }
    return found;
}

bool LogStore::writeOnce(std::span<const LoggedCycle> cycles, const std::optional<LogGap> &gap)
{
    // What the transaction rolls up counts only once it is committed.
    const std::vector<std::int64_t> nextPeriods = m_nextPeriods;
    if (!runWrite(QStringLiteral("BEGIN")))
        return false;

    bool written = !gap || insertGap(*gap);
    for (auto cycle = cycles.begin(); written && cycle != cycles.end(); ++cycle) {
        m_insert->bindValue(0, qint64(cycle->timeMs));
        for (std::size_t q = 0; q < cycle->values.size(); ++q) {
            m_insert->bindValue(int(q) + 1, cycle->values[q]
                                                ? QVariant(*cycle->values[q])
                                                : QVariant(QMetaType::fromType<double>()));
        }
        if (!m_insert->exec()) {
            written = failed(tr("cannot write %1").arg(m_path), m_insert->lastError());
            break;
        }
    }
    bool pruned = false;
    written = written && rollUpAndPrune(cycles.back().timeMs, &pruned);
    if (written && runWrite(QStringLiteral("COMMIT"))) {
        m_problem.clear();
        m_cause.clear();
        // A passive checkpoint neither waits for nor holds up another program reading the file.
        QSqlQuery checkpoint(m_db);
        if (pruned && !checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
            qCWarning(lcMeasurementLog).noquote()
                << "cannot fold the journal into" << m_path << checkpoint.lastError().text();
        return true;
    }
    rollBack();
    m_nextPeriods = nextPeriods;
    return false;
}

bool LogStore::rollUpAndPrune(std::int64_t nowMs, bool *pruned)
{
    bool hourEnded = false;
    for (std::size_t i = 0; i < rollupLevels.size(); ++i) {
        const std::int64_t periodMs = rollupLevels[i].periodMs;
        const std::int64_t period = nowMs / periodMs;
        if (period <= m_nextPeriods[i])
            continue;
        QSqlQuery &rollUp = *m_rollUps[i];
        rollUp.bindValue(QStringLiteral(":from"), qint64(m_nextPeriods[i] * periodMs));
        rollUp.bindValue(QStringLiteral(":to"), qint64(period * periodMs));
        if (!rollUp.exec())
            return failed(tr("cannot write %1").arg(m_path), rollUp.lastError());
        m_nextPeriods[i] = period;
        hourEnded = periodMs == HourMs;
    }
    if (!hourEnded)
        return true;

    // Once an hour, what is older than RawKeepDays days goes.
    const std::int64_t keptFrom = nowMs - RawKeepDays * DayMs;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("DELETE FROM raw WHERE t < ?"));
    query.bindValue(0, qint64(keptFrom));
    if (!query.exec())
        return failed(tr("cannot write %1").arg(m_path), query.lastError());
    for (const RollupLevel &level : rollupLevels) {
        if (level.keptForGood)
            continue;
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 < ?")
                          .arg(QLatin1StringView(level.table), QLatin1StringView(level.key)));
        query.bindValue(0, qint64(keptFrom / level.periodMs));
        if (!query.exec())
            return failed(tr("cannot write %1").arg(m_path), query.lastError());
    }
    *pruned = true;
    return true;
}

bool LogStore::failed(const QString &what, const QSqlError &error)
{
    m_lastError = error;
    const int code = primaryCode(error);
    if (code == SqliteBusy || code == SqliteLocked) {
        m_cause = tr("the database is locked by another program");
    } else if ((code == SqliteFull || code == SqliteIoError) && atFileSizeLimit(m_path)) {
        m_cause = tr("the file-size limit was reached");
    } else if (code == SqliteFull || (code == SqliteIoError && diskNearlyFull(m_folder))) {
        m_cause = tr("the disk is full");
    } else {
        // SQLite's own words, without the driver's "Unable to fetch row" and the like.
        m_cause = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    }
    m_problem = tr("Measurement log off: %1: %2").arg(what, m_cause);
    return false;
}

LogColumns LogStore::buckets(const LogQuery &q, std::int64_t nowMs) const
{
    LogColumns result(q.quantities.size());
    if (!isOpen() || q.quantities.empty() || q.toMs <= q.fromMs || q.columns <= 0)
        return result;
    const std::int64_t span = q.toMs - q.fromMs;

    // Nothing logged since this time has been dropped; a range that starts earlier may have
    // lost its raw rows and five-minute figures, never its hourly ones. (Asking the raw table
    // for its oldest row instead would send a log younger than the range to the hourly
    // figures, and show its first hours as one point each.)
    const bool rawKept = q.fromMs >= nowMs - RawKeepDays * DayMs;
    // The coarsest figures whose periods fit into a column, else the raw rows.
    std::optional<std::size_t> levelIndex;
    for (std::size_t i = 0; i < rollupLevels.size(); ++i) {
        if (rollupLevels[i].periodMs * q.columns <= span || !rawKept)
            levelIndex = i;
    }
    const RollupLevel *level = levelIndex ? &rollupLevels[*levelIndex] : nullptr;

    QStringList rawFigures{QStringLiteral("t")};
    QStringList levelFigures;
    if (level) {
        levelFigures
            << QStringLiteral("%1 * %2").arg(QLatin1StringView(level->key)).arg(level->periodMs);
    }
    QStringList outer{QStringLiteral("(t - :from) * :columns / :span AS col")};
    for (std::size_t i = 0; i < q.quantities.size(); ++i) {
        const QString c = column(q.quantities[i]);
        rawFigures << QStringLiteral("%1, %1, %1, %1 IS NOT NULL").arg(c);
        levelFigures << QStringLiteral("%1_min, %1_mean, %1_max, %1_n").arg(c);
        outer << QStringLiteral("min(lo%1), sum(mid%1 * n%1) / sum(n%1), max(hi%1)").arg(i);
    }
    QStringList names{QStringLiteral("t")};
    for (std::size_t i = 0; i < q.quantities.size(); ++i)
        names << QStringLiteral("lo%1, mid%1, hi%1, n%1").arg(i);

    // The raw rows of the period under way complete a level's figures.
    QString source = QStringLiteral("SELECT %1 FROM raw WHERE t >= :rawFrom AND t < :to")
                         .arg(rawFigures.join(u", "));
    std::int64_t rawFrom = q.fromMs;
    if (level) {
        source = QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= :fromPeriod AND %3 < :toPeriod "
                                "UNION ALL %4")
                     .arg(levelFigures.join(u", "), QLatin1StringView(level->table),
                          QLatin1StringView(level->key), source);
    }
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("WITH source (%1) AS (%2) SELECT %3 FROM source GROUP BY col "
                                 "ORDER BY col")
                      .arg(names.join(u", "), source, outer.join(u", ")));
    if (level) {
        const std::int64_t periodMs = level->periodMs;
        const std::int64_t toPeriod =
            std::min(m_nextPeriods[*levelIndex], (q.toMs + periodMs - 1) / periodMs);
        query.bindValue(QStringLiteral(":fromPeriod"),
                        qint64((q.fromMs + periodMs - 1) / periodMs));
        query.bindValue(QStringLiteral(":toPeriod"), qint64(toPeriod));
        rawFrom = std::max(q.fromMs, toPeriod * periodMs);
    }
    query.bindValue(QStringLiteral(":from"), qint64(q.fromMs));
    query.bindValue(QStringLiteral(":columns"), q.columns);
    query.bindValue(QStringLiteral(":span"), qint64(span));
    query.bindValue(QStringLiteral(":to"), qint64(q.toMs));
    query.bindValue(QStringLiteral(":rawFrom"), qint64(rawFrom));
    if (!query.exec()) {
        qCWarning(lcMeasurementLog).noquote()
            << "cannot read" << m_path << query.lastError().text();
        return result;
    }
    while (query.next()) {
        const std::int64_t col = query.value(0).toLongLong();
        const std::int64_t time = q.fromMs + (2 * col + 1) * span / (2 * std::int64_t(q.columns));
        for (std::size_t i = 0; i < q.quantities.size(); ++i) {
            const int at = 1 + 3 * int(i);
            if (query.value(at).isNull())
                continue;
            result[i].push_back({time, query.value(at).toDouble(), query.value(at + 1).toDouble(),
                                 query.value(at + 2).toDouble()});
        }
    }
    return result;
}
