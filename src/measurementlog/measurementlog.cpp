#include "measurementlog.h"

#include "clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

// What the log's thread tells this one after a try to open or write.
struct MeasurementLog::Report
{
    QString problem;
    QString movedAsidePath;
    std::optional<std::int64_t> storedAtMs;
    std::optional<LogGap> gapRecorded;
};

namespace {

QString timeText(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-dd HH:mm:ss");
}

bool hasValue(double value)
{
    return std::isfinite(value) && value != LoggedValue::NoValue;
}

} // namespace

// The log's thread: writes what is queued, and after a failure tries again only with a cycle
// that comes after the retry delay, so that a lock that ends soon costs a second, while a full
// disk or a file that cannot be opened costs a try a minute, not one every cycle.
class MeasurementLog::Writer
{
public:
    Writer(MeasurementLog &log, const QString &folder)
        : m_log(log)
        , m_store(folder)
    {}

    LogStore &store() { return m_store; }

    void open(std::int64_t nowMs)
    {
        if (!m_store.open(nowMs))
            failedAt(nowMs);
        report(std::nullopt);
    }

    void writeQueued()
    {
        std::vector<LoggedCycle> cycles;
        std::optional<LogGap> dropped;
        std::int64_t now = 0;
        {
            const std::lock_guard lock(m_log.m_queueMutex);
            m_log.m_writePosted = false;
            now = m_log.m_lastRecordMs;
            if (m_log.m_queue.empty() || now < m_retryFromMs)
                return;
            cycles.assign(m_log.m_queue.begin(), m_log.m_queue.end());
            if (m_log.m_dropped.cycles > 0)
                dropped = std::exchange(m_log.m_dropped, LogGap());
        }
        if (dropped)
            dropped->reason = gapReason();
        if ((!m_store.isOpen() && !m_store.open(now)) || !m_store.write(cycles, dropped)) {
            failedAt(now);
            if (dropped)
                giveBack(*dropped);
            report(std::nullopt);
            return;
        }
        {
            const std::lock_guard lock(m_log.m_queueMutex);
            m_log.m_queue.erase(m_log.m_queue.begin(),
                                m_log.m_queue.begin() + std::ptrdiff_t(cycles.size()));
        }
        m_retryFromMs = 0;
        m_retryDelayMs = FirstRetryMs;
        m_outageCause.clear();
        report(cycles.back().timeMs, dropped);
    }

    // A try now, whatever the delay, waiting up to EndWaitMs for another program's lock.
    void writeNow()
    {
        m_retryFromMs = 0;
        m_store.setLockWaitMs(EndWaitMs);
        writeQueued();
        m_store.setLockWaitMs(LogStore::DefaultLockWaitMs);
    }

    // The last try: the cycles, or else at least a gap row for them, which a file too full
    // for the cycles may still take, or else the gap beside the file until the next start.
    // Says whether the gap is kept.
    bool writeAtEnd()
    {
        m_retryFromMs = 0;
        m_store.setLockWaitMs(EndWaitMs);
        writeQueued();
        LogGap gap;
        {
            const std::lock_guard lock(m_log.m_queueMutex);
            gap = m_log.m_dropped;
            if (!m_log.m_queue.empty()) {
                gap.fromMs = m_log.m_queue.front().timeMs;
                gap.toMs = m_log.m_lastRecordMs;
                gap.cycles += std::int64_t(m_log.m_queue.size());
            }
        }
        if (gap.cycles == 0)
            return false;
        // Given up for what stopped the last try.
        gap.reason = m_store.cause().isEmpty() ? gapReason() : m_store.cause();
        // The cycles' try waited for the lock already.
        m_store.setLockWaitMs(0);
        return m_store.writeGap(gap) || m_store.keepGapForLater(gap);
    }

private:
    QString gapReason() const
    {
        // Without a failed try, the writes only fell behind.
        return m_outageCause.isEmpty() ? tr("the log's queue was full") : m_outageCause;
    }

    void failedAt(std::int64_t nowMs)
    {
        if (m_outageCause.isEmpty())
            m_outageCause = m_store.cause();
        m_retryFromMs = nowMs + m_retryDelayMs;
        m_retryDelayMs = std::min(2 * m_retryDelayMs, RetryMs);
    }

    // Dropped cycles that could not be recorded go back before any dropped since.
    void giveBack(const LogGap &dropped)
    {
        const std::lock_guard lock(m_log.m_queueMutex);
        LogGap &current = m_log.m_dropped;
        if (current.cycles == 0)
            current.toMs = dropped.toMs;
        current.fromMs = dropped.fromMs;
        current.cycles += dropped.cycles;
    }

    void report(std::optional<std::int64_t> storedAtMs,
                std::optional<LogGap> gapRecorded = std::nullopt)
    {
        Report told{m_store.problem(), m_store.takeMovedAsidePath(), storedAtMs,
                    std::move(gapRecorded)};
        QMetaObject::invokeMethod(
            &m_log, [log = &m_log, told] { log->take(told); }, Qt::QueuedConnection);
    }

    MeasurementLog &m_log;
    LogStore m_store;
    std::int64_t m_retryFromMs = 0;
    std::int64_t m_retryDelayMs = FirstRetryMs;
    // What made the first write fail since the last one that worked: the reason of the cycles
    // dropped meanwhile.
    QString m_outageCause;
};

QString MeasurementLog::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/corvalen");
}

MeasurementLog::MeasurementLog(const QString &folder, const Clock &clock, std::int64_t epochMs,
                               QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_epochMs(epochMs)
    , m_threadContext(std::make_unique<QObject>())
    , m_writer(std::make_unique<Writer>(*this, folder))
{
    m_path = m_writer->store().filePath();
    // Made here too, so that a folder that cannot be made shows from the start.
    m_problem = LogStore::makeFolder(folder);
    updateStatus();
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(WriteIntervalMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &MeasurementLog::postWrite);
    m_thread.setObjectName(QStringLiteral("measurement log"));
    m_threadContext->moveToThread(&m_thread);
    m_thread.start();
    onLogThread([this, now = nowMs()] { m_writer->open(now); });
}

MeasurementLog::~MeasurementLog()
{
    finish();
}

MeasurementLog::Unstored MeasurementLog::storeQueued()
{
    if (m_unstored)
        return *m_unstored;
    QString problem;
    QString cause;
    QMetaObject::invokeMethod(
        m_threadContext.get(),
        [&] {
            m_writer->writeNow();
            problem = m_writer->store().problem();
            cause = m_writer->store().cause();
        },
        Qt::BlockingQueuedConnection);
    return unstoredNow(problem, cause);
}

MeasurementLog::Unstored MeasurementLog::finish()
{
    if (m_unstored)
        return *m_unstored;
    m_writeTimer.stop();
    QString problem;
    QString cause;
    bool recordedAsGap = false;
    onLogThread([&] {
        recordedAsGap = m_writer->writeAtEnd();
        problem = m_writer->store().problem();
        cause = m_writer->store().cause();
        // The store's connection belongs to this thread and is closed here.
        m_writer.reset();
        QThread::currentThread()->quit();
    });
    m_thread.wait();
    m_unstored = unstoredNow(problem, cause);
    m_unstored->recordedAsGap = recordedAsGap;
    return *m_unstored;
}

MeasurementLog::Unstored MeasurementLog::unstoredNow(const QString &problem, const QString &cause)
{
    const std::lock_guard lock(m_queueMutex);
    Unstored unstored;
    unstored.count = m_queue.size() + std::size_t(m_dropped.cycles);
    if (unstored.count == 0)
        return unstored;
    // The cycles the full queue dropped were the newest ones.
    unstored.fromMs = m_queue.empty() ? m_dropped.fromMs : m_queue.front().timeMs;
    unstored.toMs = m_lastRecordMs;
    if (m_queue.empty() || problem.isEmpty()) {
        unstored.reason = tr("they came while the log's queue was full");
        unstored.cause = unstored.reason;
    } else {
        unstored.reason = problem;
        unstored.cause = cause;
    }
    return unstored;
}

std::int64_t MeasurementLog::nowMs() const
{
    return m_epochMs + m_clock.elapsedMs();
}

void MeasurementLog::onLogThread(std::function<void()> job) const
{
    QMetaObject::invokeMethod(m_threadContext.get(), std::move(job), Qt::QueuedConnection);
}

void MeasurementLog::record(std::span<const LoggedValue> values)
{
    if (values.empty() || m_unstored)
        return;
    LoggedCycle cycle{nowMs(), {}};
    for (const LoggedValue &value : values) {
        if (hasValue(value.value))
            cycle.values.at(value.quantity) = value.value;
    }
    bool kept = false;
    {
        const std::lock_guard lock(m_queueMutex);
        m_lastRecordMs = cycle.timeMs;
        kept = m_queue.size() < QueueCapacity;
        if (kept) {
            m_queue.push_back(cycle);
        } else {
            if (m_dropped.cycles++ == 0)
                m_dropped.fromMs = cycle.timeMs;
            m_dropped.toMs = cycle.timeMs;
        }
    }
    // A full queue is written too, once the write may be tried again.
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
    if (!kept) {
        ++m_lostCycles;
        updateStatus();
    }
}

void MeasurementLog::postWrite()
{
    m_writeTimer.stop();
    // After finish() the log's thread is gone.
    if (m_unstored)
        return;
    bool post = false;
    {
        const std::lock_guard lock(m_queueMutex);
        post = !std::exchange(m_writePosted, true);
    }
    if (post)
        onLogThread([this] { m_writer->writeQueued(); });
}

void MeasurementLog::fetch(const LogQuery &query, std::function<bool()> wanted,
                           std::function<void(LogColumns, std::vector<LogGap>)> done)
{
    postWrite();
    onLogThread([this, query, wanted = std::move(wanted), done = std::move(done), now = nowMs()] {
        if (!wanted())
            return;
        LogColumns columns = m_writer->store().buckets(query, now);
        std::vector<LogGap> gaps = m_writer->store().gaps(query.fromMs, query.toMs);
        QMetaObject::invokeMethod(
            this,
            [wanted, done, columns = std::move(columns), gaps = std::move(gaps)] {
                if (wanted())
                    done(columns, gaps);
            },
            Qt::QueuedConnection);
    });
}

LogColumns MeasurementLog::buckets(std::span<const std::size_t> quantities, std::int64_t fromMs,
                                   std::int64_t toMs, int columns) const
{
    const LogQuery query{{quantities.begin(), quantities.end()}, fromMs, toMs, columns};
    LogColumns result;
    QMetaObject::invokeMethod(
        m_threadContext.get(),
        [&, now = nowMs()] {
            m_writer->writeQueued();
            result = m_writer->store().buckets(query, now);
        },
        Qt::BlockingQueuedConnection);
    return result;
}

std::vector<LogGap> MeasurementLog::gaps(std::int64_t fromMs, std::int64_t toMs) const
{
    std::vector<LogGap> result;
    QMetaObject::invokeMethod(
        m_threadContext.get(),
        [&] {
            m_writer->writeQueued();
            result = m_writer->store().gaps(fromMs, toMs);
        },
        Qt::BlockingQueuedConnection);
    return result;
}

void MeasurementLog::waitUntilIdle()
{
    postWrite();
    QMetaObject::invokeMethod(
        m_threadContext.get(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);
}

void MeasurementLog::take(const Report &report)
{
    m_problem = report.problem;
    if (!report.movedAsidePath.isEmpty()) {
        m_notice = tr("Measurement log: the file was damaged and moved aside to %1, a new log "
                      "began")
                       .arg(report.movedAsidePath);
    }
    if (report.gapRecorded) {
        const LogGap &gap = *report.gapRecorded;
        m_notice = tr("Measurement log: %1 cycles from %2 to %3 were not recorded: %4")
                       .arg(gap.cycles)
                       .arg(timeText(gap.fromMs), timeText(gap.toMs), gap.reason);
    }
    if (report.storedAtMs)
        m_lostCycles = 0;
    updateStatus();
    if (report.storedAtMs)
        emit cycleStored(*report.storedAtMs);
}

void MeasurementLog::updateStatus()
{
    QString text = m_problem;
    if (text.isEmpty() && m_lostCycles > 0)
        text = tr("Measurement log behind");
    if (text.isEmpty())
        text = m_notice;
    // Said on stderr once, not again with every cycle lost.
    if (text != std::exchange(m_loggedStatus, text) && !text.isEmpty())
        qCWarning(lcMeasurementLog).noquote() << text;
    if (m_lostCycles > 0)
        text = tr("%1; cycles lost: %2").arg(text).arg(m_lostCycles);
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}
