/*
 * Keeps fixed-length histories of measured values, shifting each array one place toward the front
 * so the newest point sits at the back, and uses HistoryClock to tell on which ticks a point is
 * due.
 */
#include "history.h"

#include <algorithm>

namespace {

template<typename T> void push(HistoryArray<T> &array, T newest)
{
    // The oldest element, at the front, is overwritten, so the array size never changes.
    std::move(array.begin() + 1, array.end(), array.begin());
    array.back() = std::move(newest);
}

} // namespace

QDateTime historyEpoch()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

History::History()
{
    // Time slots with no point yet hold the epoch.
    HistTime.fill(historyEpoch());
}

void recordHistoryPoint(History &history, const MeasuredValues &values, const QDateTime &now)
{
    push(history.HistTemperature, double(values.Temperature));
    push(history.HistDensity, double(values.SaltDensity) * 1000);
    push(history.HistPH, double(values.PH));
    push(history.HistRedox, std::int32_t(values.Redox));
    push(history.HistNO3, std::int32_t(values.NO3));
    push(history.HistPO4, values.PO4);
    push(history.HistCa, std::int32_t(values.Ca));
    push(history.HistKH, values.KH);
    for (std::size_t output = 0; output < history.HistOutputs.size(); ++output)
        push(history.HistOutputs[output], values.MeterOutputStates[output]);
    push(history.HistTime, now);
}

QStringList measurePeriodItems()
{
    return {"~1 sec",  "~5 sec",  "~30 sec", "~1 min",   "~5 min",
            "~30 min", "~1 hour", "~5 hour", "~24 hour", "~1 day"};
}

int historyPeriodForIndex(int index, int currentPeriod)
{
    static constexpr std::array<int, 10> periods = {1,    3,    20,    40,    200,
                                                    1200, 2400, 12000, 57600, 57600};
    // An index outside the list keeps the current period.
    if (index < 0 || index >= int(periods.size()))
        return currentPeriod;
    return periods[std::size_t(index)];
}

bool HistoryClock::tick()
{
    // With period 3, after setPeriod the fourth call is due and then every third call: 4, 7, 10.
    const bool due = m_historyTick == m_historyPeriod;
    if (due)
        m_historyTick = 0;
    ++m_historyTick;
    return due;
}

void HistoryClock::setPeriod(int period)
{
    m_historyPeriod = period;
    m_historyTick = 0;
}
