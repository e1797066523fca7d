#pragma once

#include "logstore.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

class Clock;

// One value a poll cycle accepted; `quantity` indexes loggedQuantities. NaN, infinity and
// NoValue are a reading without a value, stored as none.
struct LoggedValue
{
    // What the devices send for a reading they do not have.
    static constexpr double NoValue = 65535;

    std::size_t quantity;
    double value;
};

// The long-term log of measured values (see LogStore), kept by a thread of its own: a slow
// disk or another program's lock on the file holds up that thread, never the window's.
// record() only queues a cycle's values, and a chart's columns are fetched there and handed
// back when they are ready.
// A log that cannot be opened or written stops nobody: it says why through statusText(),
// keeps the cycles that come meanwhile (up to QueueCapacity of them), and tries again with the
// first cycle after a delay that starts at FirstRetryMs and doubles with every failed try up to
// RetryMs. A damaged file is moved aside, a new one started, and the status says where the old
// one went. Cycles that cannot be kept, the newest ones once the queue is full, are recorded as
// a gap once the file can be written again, and the status says so.
class MeasurementLog : public QObject
{
    Q_OBJECT
public:
    static constexpr std::int64_t HourMs = LogStore::HourMs;
    static constexpr std::int64_t RawKeepDays = LogStore::RawKeepDays;
    // Cycles kept while the file cannot be written: an hour at the fastest poll period, half a
    // day at the usual one.
    static constexpr std::size_t QueueCapacity = 3600;
    // A file that could not be opened or written is tried again after FirstRetryMs, then after
    // twice as long each time, but never waits longer than RetryMs.
    static constexpr std::int64_t FirstRetryMs = 1000;
    static constexpr std::int64_t RetryMs = 60 * 1000;
    // The last try at the end waits this long at most for another program's lock.
    static constexpr int EndWaitMs = 2000;
    // Cycles are stored together at most this long after the first of them came: one
    // transaction, and one wake of the log's thread, for several cycles.
    static constexpr int WriteIntervalMs = 5000;

    // The cycles that storeQueued() or finish() could not store, and why: `reason` as the
    // status says it, `cause` in a few words ("the disk is full").
    struct Unstored
    {
        std::size_t count = 0;
        std::int64_t fromMs = 0;
        std::int64_t toMs = 0;
        QString reason;
        QString cause;
        // finish() recorded them as a gap, in the file or, when it could not take even that,
        // beside it for the next start to store.
        bool recordedAsGap = false;
    };

    // The user's data folder for the log: $XDG_DATA_HOME/corvalen on Linux.
    static QString defaultFolder();

    // Opens or creates the log in `folder`. Time stamps are `epochMs` (milliseconds since
    // 1970 UTC at the clock's zero) plus the clock's time.
    MeasurementLog(const QString &folder, const Clock &clock, std::int64_t epochMs,
                   QObject *parent = nullptr);
    // finish(), if it was not called.
    ~MeasurementLog() override;

    // Tries now to store what is queued, whatever the retry delay, waiting up to EndWaitMs for
    // another program's lock; says what is still not stored, counting the cycles the full queue
    // dropped. The log stays open and tries again as before. This waits for the log's thread,
    // so it is for the program's end.
    Unstored storeQueued();
    // The same, and closes the log; cycles still not stored are recorded as a gap. Later calls
    // return the same; record() does nothing after it.
    Unstored finish();

    QString filePath() const { return m_path; }
    std::int64_t nowMs() const;

    // Queues one cycle's values, stamped now, to be stored within WriteIntervalMs in one
    // transaction with whatever else is queued; storing rolls up the periods that ended and
    // drops rows older than RawKeepDays days. What the log is asked for, and finish(), store
    // what is queued first.
    void record(std::span<const LoggedValue> values);

    // Why logging is off or behind, or where a damaged file went; empty while all is well.
    QString statusText() const { return m_status; }

    // Fetches `query`'s columns and the gaps over its range on the log's thread and hands them
    // to `done` on this one. `wanted` is asked before the query runs and again before `done`:
    // once it says no, the fetch is dropped. It is called from both threads.
    void fetch(const LogQuery &query, std::function<bool()> wanted,
               std::function<void(LogColumns, std::vector<LogGap>)> done);

    // The columns of `quantities` from `fromMs` up to `toMs`, after every cycle recorded so
    // far; this waits for the log's thread, so it is for tests and tools, never a window.
    LogColumns buckets(std::span<const std::size_t> quantities, std::int64_t fromMs,
                       std::int64_t toMs, int columns) const;
    // The gaps over `fromMs` up to `toMs`, the same way.
    std::vector<LogGap> gaps(std::int64_t fromMs, std::int64_t toMs) const;

    // Waits until the log's thread has done all it was asked so far, then hands over what it
    // had to tell (status, stored cycles, fetched columns) on this thread. For tests and tools.
    void waitUntilIdle();

signals:
    void statusChanged(const QString &text);
    // The cycles up to the one stamped `atMs` are stored.
    void cycleStored(std::int64_t atMs);

private:
    class Writer;
    struct Report;

    void onLogThread(std::function<void()> job) const;
    // Has the log's thread store what is queued, unless it is about to.
    void postWrite();
    void take(const Report &report);
    void updateStatus();
    // What is queued or dropped, once the log's thread is done with it.
    Unstored unstoredNow(const QString &problem, const QString &cause);

    const Clock &m_clock;
    std::int64_t m_epochMs;
    QString m_path;
    QThread m_thread;
    // Started by the first cycle queued since the last write was posted.
    QTimer m_writeTimer;
    // Lives in m_thread; jobs posted to it run there.
    std::unique_ptr<QObject> m_threadContext;
    // Used on m_thread only.
    std::unique_ptr<Writer> m_writer;

    // Cycles not stored yet, those the full queue dropped (reason left empty), and when the
    // last cycle came, shared with m_thread.
    std::mutex m_queueMutex;
    std::deque<LoggedCycle> m_queue;
    LogGap m_dropped;
    std::int64_t m_lastRecordMs = 0;
    bool m_writePosted = false;

    // What m_thread last told, and what this thread knows of.
    QString m_problem;
    // Where a damaged file went, or which cycles were not recorded, said once a write worked.
    QString m_notice;
    std::size_t m_lostCycles = 0;
    QString m_loggedStatus;
    std::optional<Unstored> m_unstored;
    QString m_status;
};
