#include "logfetch.h"

LogFetch::LogFetch(MeasurementLog &log, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_latest(std::make_shared<std::atomic<std::uint64_t>>(0))
{}

LogFetch::~LogFetch()
{
    ++*m_latest;
}

void LogFetch::start(const LogQuery &query)
{
    const std::uint64_t mine = ++*m_latest;
    m_log.fetch(
        query, [latest = m_latest, mine] { return *latest == mine; },
        // Called only while this is the latest fetch, so while this fetcher lives.
        [this, query](const LogColumns &columns, const std::vector<LogGap> &gaps) {
            emit fetched(query, columns, gaps);
        });
}
