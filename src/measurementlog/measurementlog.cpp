#include "measurementlog.h"

#include "clock.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <algorithm>
#include <optional>
#include <vector>

// What the log's thread tells this one after a try to open or write.
struct MeasurementLog::Report
{
    QString problem;
    QString movedAsidePath;
    std::optional<std::int64_t> storedAtMs;
};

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
            backOff(nowMs);
        report(std::nullopt);
    }

    void writeQueued()
    {
        std::vector<LoggedCycle> cycles;
        std::int64_t now = 0;
        {
            const std::lock_guard lock(m_log.m_queueMutex);
            m_log.m_writePosted = false;
            now = m_log.m_lastRecordMs;
            if (m_log.m_queue.empty() || now < m_retryFromMs)
                return;
            cycles.assign(m_log.m_queue.begin(), m_log.m_queue.end());
        }
        if ((!m_store.isOpen() && !m_store.open(now)) || !m_store.write(cycles)) {
            backOff(now);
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
        report(cycles.back().timeMs);
    }

    // The last try, now whatever the delay; says why it failed, or nothing.
    QString writeAtEnd()
    {
        m_retryFromMs = 0;
        m_store.setLockWaitMs(EndWaitMs);
        writeQueued();
        return m_store.problem();
    }

private:
    void backOff(std::int64_t nowMs)
    {
        m_retryFromMs = nowMs + m_retryDelayMs;
        m_retryDelayMs = std::min(2 * m_retryDelayMs, RetryMs);
    }

    void report(std::optional<std::int64_t> storedAtMs)
    {
        Report told{m_store.problem(), m_store.takeMovedAsidePath(), storedAtMs};
        QMetaObject::invokeMethod(
            &m_log, [log = &m_log, told] { log->take(told); }, Qt::QueuedConnection);
    }

    MeasurementLog &m_log;
    LogStore m_store;
    std::int64_t m_retryFromMs = 0;
    std::int64_t m_retryDelayMs = FirstRetryMs;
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
    m_thread.setObjectName(QStringLiteral("measurement log"));
    m_threadContext->moveToThread(&m_thread);
    m_thread.start();
    onLogThread([this, now = nowMs()] { m_writer->open(now); });
}

MeasurementLog::~MeasurementLog()
{
    finish();
}

MeasurementLog::Unstored MeasurementLog::finish()
{
    if (m_unstored)
        return *m_unstored;
    onLogThread([this] {
        m_endProblem = m_writer->writeAtEnd();
        // The store's connection belongs to this thread and is closed here.
        m_writer.reset();
        QThread::currentThread()->quit();
    });
    m_thread.wait();
    Unstored unstored;
    // The thread has ended: the queue is this thread's alone now.
    unstored.count = m_queue.size() + m_lostCycles;
    if (unstored.count > 0) {
        // The cycles the full queue dropped were the newest ones.
        unstored.fromMs = m_queue.empty() ? m_firstLostMs : m_queue.front().timeMs;
        unstored.toMs = m_lastRecordMs;
        unstored.reason = m_queue.empty() || m_endProblem.isEmpty()
                              ? tr("they came while the log's queue was full")
                              : m_endProblem;
    }
    m_unstored = unstored;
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
    for (const LoggedValue &value : values)
        cycle.values.at(value.quantity) = value.value;
    bool kept = false;
    bool postWrite = false;
    {
        const std::lock_guard lock(m_queueMutex);
        m_lastRecordMs = cycle.timeMs;
        kept = m_queue.size() < QueueCapacity;
        if (kept)
            m_queue.push_back(cycle);
        // A full queue is written too, once the write may be tried again.
        postWrite = !std::exchange(m_writePosted, true);
    }
    if (postWrite)
        onLogThread([this] { m_writer->writeQueued(); });
    if (!kept) {
        if (m_lostCycles++ == 0)
            m_firstLostMs = cycle.timeMs;
        updateStatus();
    }
}

void MeasurementLog::fetch(const LogQuery &query, std::function<bool()> wanted,
                           std::function<void(LogColumns)> done)
{
    onLogThread([this, query, wanted = std::move(wanted), done = std::move(done), now = nowMs()] {
        if (!wanted())
            return;
        LogColumns columns = m_writer->store().buckets(query, now);
        QMetaObject::invokeMethod(
            this,
            [wanted, done, columns = std::move(columns)] {
                if (wanted())
                    done(columns);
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
        [&, now = nowMs()] { result = m_writer->store().buckets(query, now); },
        Qt::BlockingQueuedConnection);
    return result;
}

void MeasurementLog::waitUntilIdle()
{
    QMetaObject::invokeMethod(
        m_threadContext.get(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);
}

void MeasurementLog::take(const Report &report)
{
    m_problem = report.problem;
    if (!report.movedAsidePath.isEmpty())
        m_movedAsidePath = report.movedAsidePath;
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
    if (text.isEmpty() && !m_movedAsidePath.isEmpty()) {
        text = tr("Measurement log: the damaged file was moved to %1, a new log began")
                   .arg(m_movedAsidePath);
    }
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
