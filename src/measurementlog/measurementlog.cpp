#include "measurementlog.h"

#include "clock.h"
#include "loggedquantity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>

Q_LOGGING_CATEGORY(lcMeasurementLog, "corvalen.measurementlog", QtWarningMsg)

namespace {

const QString FileName = QStringLiteral("measurements.db");
constexpr std::int64_t DayMs = 24 * MeasurementLog::HourMs;

// SQLite's primary result codes for a file that is not a database or whose pages are damaged.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;

bool isCorruption(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == SqliteCorrupt || code == SqliteNotADatabase);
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

QString hourlyColumns()
{
    QStringList columns;
    for (std::size_t q = 0; q < LoggedQuantityCount; ++q) {
        columns << column(q, "_min REAL") << column(q, "_mean REAL") << column(q, "_max REAL")
                << column(q, "_n INTEGER");
    }
    return columns.join(u", ");
}

// Rolls the raw rows of [:from, :to) up into one row per hour.
QString rollUpStatement()
{
    QStringList targets{QStringLiteral("hour")};
    QStringList figures{QStringLiteral("t / %1").arg(MeasurementLog::HourMs)};
    for (std::size_t q = 0; q < LoggedQuantityCount; ++q) {
        const QString c = column(q);
        targets << c + QStringLiteral("_min") << c + QStringLiteral("_mean")
                << c + QStringLiteral("_max") << c + QStringLiteral("_n");
        figures << QStringLiteral("min(%1), avg(%1), max(%1), count(%1)").arg(c);
    }
    return QStringLiteral("INSERT OR REPLACE INTO hourly (%1) SELECT %2 FROM raw "
                          "WHERE t >= :from AND t < :to GROUP BY t / %3")
        .arg(targets.join(u", "), figures.join(u", "))
        .arg(MeasurementLog::HourMs);
}

} // namespace

QString MeasurementLog::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/corvalen");
}

MeasurementLog::MeasurementLog(const QString &folder, const Clock &clock, std::int64_t epochMs,
                               QObject *parent)
    : QObject(parent)
    , m_path(QDir(folder).filePath(FileName))
    , m_connection(QStringLiteral("measurementlog-%1").arg(quintptr(this), 0, 16))
    , m_clock(clock)
    , m_epochMs(epochMs)
{
    if (!QDir().mkpath(folder)) {
        setStatus(tr("Measurement log off: cannot create the folder %1").arg(folder));
        return;
    }
    open();
}

MeasurementLog::~MeasurementLog()
{
    close();
}

std::int64_t MeasurementLog::nowMs() const
{
    return m_epochMs + m_clock.elapsedMs();
}

bool MeasurementLog::open()
{
    // A damaged file is moved aside once and a new one started in its place.
    for (bool firstTry : {true, false}) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        m_db.setDatabaseName(m_path);
        if (!m_db.open()) {
            setStatus(
                tr("Measurement log off: cannot open %1: %2").arg(m_path, m_db.lastError().text()));
            close();
            return false;
        }
        if (prepareSchema()) {
            setStatus(QString());
            return true;
        }
        close();
        if (!firstTry || !isCorruption(m_lastError))
            return false;
        moveAsideCorrupt();
    }
    return false;
}

bool MeasurementLog::prepareSchema()
{
    QSqlQuery query(m_db);
    const QString statements[] = {
        // Readers see the last committed cycle while a write is under way, and a commit
        // costs an append to the journal, not a rewrite of the pages.
        QStringLiteral("PRAGMA journal_mode = WAL"),
        QStringLiteral("PRAGMA synchronous = NORMAL"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS raw (t INTEGER PRIMARY KEY, %1)")
            .arg(rawColumns(QStringLiteral(" REAL"))),
        QStringLiteral("CREATE TABLE IF NOT EXISTS hourly (hour INTEGER PRIMARY KEY, %1)")
            .arg(hourlyColumns()),
    };
    for (const QString &statement : statements) {
        if (!query.exec(statement))
            return failed(tr("cannot open %1").arg(m_path), query);
    }
    // Hours after the last rolled-up one are rolled up from the raw rows when they end.
    if (!query.exec(QStringLiteral("SELECT max(hour) FROM hourly")) || !query.next())
        return failed(tr("cannot read %1").arg(m_path), query);
    m_nextHour = query.value(0).isNull() ? 0 : query.value(0).toLongLong() + 1;

    QStringList placeholders(int(LoggedQuantityCount) + 1, QStringLiteral("?"));
    m_insert = std::make_unique<QSqlQuery>(m_db);
    if (!m_insert->prepare(QStringLiteral("INSERT OR REPLACE INTO raw (t, %1) VALUES (%2)")
                               .arg(rawColumns(QString()), placeholders.join(u", "))))
        return failed(tr("cannot open %1").arg(m_path), *m_insert);
    return true;
}

void MeasurementLog::close()
{
    m_insert.reset();
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

void MeasurementLog::moveAsideCorrupt()
{
    const QString stamp = QDateTime::fromMSecsSinceEpoch(nowMs()).toString(u"yyyyMMdd-HHmmss");
    QString aside = m_path;
    aside.replace(QStringLiteral(".db"), QStringLiteral("-damaged-%1.db").arg(stamp));
    for (int n = 2; QFile::exists(aside); ++n)
        aside = m_path.chopped(3) + QStringLiteral("-damaged-%1-%2.db").arg(stamp).arg(n);
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString from = m_path + QLatin1StringView(suffix);
        if (QFile::exists(from) && !QFile::rename(from, aside + QLatin1StringView(suffix)))
            qCWarning(lcMeasurementLog) << "cannot move" << from << "aside";
    }
    qCWarning(lcMeasurementLog) << "damaged log moved to" << aside;
}

void MeasurementLog::record(std::span<const LoggedValue> values)
{
    if (!m_insert || values.empty())
        return;
    const std::int64_t now = nowMs();
    std::array<QVariant, LoggedQuantityCount> row;
    row.fill(QVariant(QMetaType::fromType<double>()));
    for (const LoggedValue &value : values)
        row.at(value.quantity) = value.value;

    if (!m_db.transaction()) {
        m_lastError = m_db.lastError();
        setStatus(tr("Measurement log off: cannot write %1: %2").arg(m_path, m_lastError.text()));
        return;
    }
    m_insert->bindValue(0, qint64(now));
    for (std::size_t q = 0; q < row.size(); ++q)
        m_insert->bindValue(int(q) + 1, row[q]);
    const bool written =
        (m_insert->exec() || failed(tr("cannot write %1").arg(m_path), *m_insert)) &&
        rollUpAndPrune(now);
    if (written && m_db.commit()) {
        setStatus(QString());
        return;
    }
    if (written) {
        m_lastError = m_db.lastError();
        setStatus(tr("Measurement log off: cannot write %1: %2").arg(m_path, m_lastError.text()));
    }
    m_db.rollback();
    if (isCorruption(m_lastError)) {
        // Kept for whoever wants to rescue it; the log goes on in a new file.
        close();
        moveAsideCorrupt();
        open();
    }
}

bool MeasurementLog::rollUpAndPrune(std::int64_t now)
{
    const std::int64_t hour = now / HourMs;
    if (hour <= m_nextHour)
        return true;
    QSqlQuery query(m_db);
    query.prepare(rollUpStatement());
    query.bindValue(QStringLiteral(":from"), qint64(m_nextHour * HourMs));
    query.bindValue(QStringLiteral(":to"), qint64(hour * HourMs));
    if (!query.exec())
        return failed(tr("cannot write %1").arg(m_path), query);
    query.prepare(QStringLiteral("DELETE FROM raw WHERE t < ?"));
    query.bindValue(0, qint64(now - RawKeepDays * DayMs));
    if (!query.exec())
        return failed(tr("cannot write %1").arg(m_path), query);
    m_nextHour = hour;
    return true;
}

bool MeasurementLog::failed(const QString &what, const QSqlQuery &query)
{
    m_lastError = query.lastError();
    setStatus(tr("Measurement log off: %1: %2").arg(what, query.lastError().text()));
    return false;
}

void MeasurementLog::setStatus(const QString &text)
{
    if (text == m_status)
        return;
    if (!text.isEmpty())
        qCWarning(lcMeasurementLog).noquote() << text;
    m_status = text;
    emit statusChanged(text);
}

std::vector<std::vector<LogBucket>> MeasurementLog::buckets(std::span<const std::size_t> quantities,
                                                            std::int64_t fromMs, std::int64_t toMs,
                                                            int columns) const
{
    std::vector<std::vector<LogBucket>> result(quantities.size());
    if (!m_insert || quantities.empty() || toMs <= fromMs || columns <= 0)
        return result;
    const std::int64_t span = toMs - fromMs;

    QSqlQuery query(m_db);
    std::int64_t oldestRaw = std::numeric_limits<std::int64_t>::max();
    if (query.exec(QStringLiteral("SELECT min(t) FROM raw")) && query.next() &&
        !query.value(0).isNull())
        oldestRaw = query.value(0).toLongLong();
    // Raw rows only where they are still kept and a column is narrower than an hour.
    const bool fromRaw = span < HourMs * columns && fromMs >= oldestRaw;

    QStringList rawFigures{QStringLiteral("t")};
    QStringList hourlyFigures{QStringLiteral("hour * %1").arg(HourMs)};
    QStringList outer{QStringLiteral("(t - :from) * :columns / :span AS col")};
    for (std::size_t i = 0; i < quantities.size(); ++i) {
        const QString c = column(quantities[i]);
        rawFigures << QStringLiteral("%1, %1, %1, %1 IS NOT NULL").arg(c);
        hourlyFigures << QStringLiteral("%1_min, %1_mean, %1_max, %1_n").arg(c);
        outer << QStringLiteral("min(lo%1), sum(mid%1 * n%1) / sum(n%1), max(hi%1)").arg(i);
    }
    QStringList names{QStringLiteral("t")};
    for (std::size_t i = 0; i < quantities.size(); ++i)
        names << QStringLiteral("lo%1, mid%1, hi%1, n%1").arg(i);

    QString source = QStringLiteral("SELECT %1 FROM raw WHERE t >= :rawFrom AND t < :to")
                         .arg(rawFigures.join(u", "));
    if (!fromRaw) {
        source = QStringLiteral("SELECT %1 FROM hourly WHERE hour >= :fromHour AND hour < :toHour "
                                "UNION ALL %2")
                     .arg(hourlyFigures.join(u", "), source);
    }
    query.prepare(QStringLiteral("WITH source (%1) AS (%2) SELECT %3 FROM source GROUP BY col "
                                 "ORDER BY col")
                      .arg(names.join(u", "), source, outer.join(u", ")));
    const std::int64_t fromHour = (fromMs + HourMs - 1) / HourMs;
    const std::int64_t toHour = std::min(m_nextHour, (toMs + HourMs - 1) / HourMs);
    query.bindValue(QStringLiteral(":from"), qint64(fromMs));
    query.bindValue(QStringLiteral(":columns"), columns);
    query.bindValue(QStringLiteral(":span"), qint64(span));
    query.bindValue(QStringLiteral(":to"), qint64(toMs));
    query.bindValue(QStringLiteral(":rawFrom"),
                    qint64(fromRaw ? fromMs : std::max(fromMs, toHour * HourMs)));
    if (!fromRaw) {
        query.bindValue(QStringLiteral(":fromHour"), qint64(fromHour));
        query.bindValue(QStringLiteral(":toHour"), qint64(toHour));
    }
    if (!query.exec()) {
        qCWarning(lcMeasurementLog).noquote()
            << "cannot read" << m_path << query.lastError().text();
        return result;
    }
    while (query.next()) {
        const std::int64_t col = query.value(0).toLongLong();
        const std::int64_t time = fromMs + (2 * col + 1) * span / (2 * std::int64_t(columns));
        for (std::size_t i = 0; i < quantities.size(); ++i) {
            const int at = 1 + 3 * int(i);
            if (query.value(at).isNull())
                continue;
            result[i].push_back({time, query.value(at).toDouble(), query.value(at + 1).toDouble(),
                                 query.value(at + 2).toDouble()});
        }
    }
    return result;
}
