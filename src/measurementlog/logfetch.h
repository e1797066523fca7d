#pragma once

#include "measurementlog.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Fetches a chart's columns from the log on the log's thread. A new fetch drops the one before
// it: the log skips it if it has not begun, and its columns never arrive. So does a fetch whose
// fetcher is gone.
class LogFetch : public QObject
{
    Q_OBJECT
public:
    explicit LogFetch(MeasurementLog &log, QObject *parent = nullptr);
    ~LogFetch() override;

    void start(const LogQuery &query);

signals:
    void fetched(const LogQuery &query, const LogColumns &columns, const std::vector<LogGap> &gaps);

private:
    MeasurementLog &m_log;
    // The number of the latest fetch; read on the log's thread too.
    std::shared_ptr<std::atomic<std::uint64_t>> m_latest;
};
