/*
 * Keeps a rolling history of the last 24 points and decides when the next point is due.
 * recordHistoryPoint shifts every array one place toward the oldest and writes the new point at
 * the end, leaving a reading empty when it is not current. HistoryClock counts refresh ticks
 * against a period, and historyPeriodForIndex turns a choice in the period box into that period.
 */
#include "history.h"

#include <algorithm>

namespace {

// Moves elements 1..end down one place, which overwrites the oldest point at index 0, then puts
// `newest` in the last place, so the array's length never changes.
template<typename Array, typename T> void push(Array &array, T newest)
{
    std::move(array.begin() + 1, array.end(), array.begin());
    array.back() = std::move(newest);
}

// A reading that is not current becomes an empty optional, which the export writes as an empty
// field.
template<typename T> std::optional<T> when(bool current, T value)
{
    return current ? std::optional<T>(value) : std::nullopt;
}

} // namespace

QDateTime historyEpoch()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

History::History()
{
    // Points not yet recorded hold zeros, not empty optionals; History::recorded tells them apart
    // by recordedPoints.
    for (auto *array : {&HistTemperature, &HistDensity, &HistPH})
        array->fill(0.0);
    for (auto *array : {&HistRedox, &HistNO3, &HistCa})
        array->fill(0);
    for (auto *array : {&HistPO4, &HistKH})
        array->fill(0.0f);
    for (auto &array : HistOutputs)
        array.fill(std::uint8_t(0));
    HistTime.fill(historyEpoch());
}

CurrentReadings CurrentReadings::all()
{
    CurrentReadings current;
    current.quantities.set();
    current.meterOutputs = true;
    return current;
}

void recordHistoryPoint(History &history, const MeasuredValues &values,
                        const CurrentReadings &current, const QDateTime &now)
{
    const auto has = [&current](Quantity quantity) {
        return current.quantities.test(std::size_t(quantity));
    };
    push(history.HistTemperature, when(has(Quantity::Temperature), double(values.Temperature)));
    // Density is kept times 1000, so a reading of 1.025 is stored as 1025.
    push(history.HistDensity, when(has(Quantity::SaltDensity), double(values.SaltDensity) * 1000));
    push(history.HistPH, when(has(Quantity::PH), double(values.PH)));
    push(history.HistRedox, when(has(Quantity::Redox), std::int32_t(values.Redox)));
    push(history.HistNO3, when(has(Quantity::NO3), std::int32_t(values.NO3)));
    push(history.HistPO4, when(has(Quantity::PO4), values.PO4));
    push(history.HistCa, when(has(Quantity::Ca), std::int32_t(values.Ca)));
    push(history.HistKH, when(has(Quantity::KH), values.KH));
    for (std::size_t output = 0; output < history.HistOutputs.size(); ++output)
        push(history.HistOutputs[output],
             when(current.meterOutputs, values.MeterOutputStates[output]));
    push(history.HistTime, now);
    // The count stops at HistoryLength, so after 24 points recorded() is true for every index.
    history.recordedPoints = std::min(history.recordedPoints + 1, HistoryLength);
}

QStringList measurePeriodItems()
{
    return {"~1 sec",  "~5 sec",  "~30 sec", "~1 min",   "~5 min",
            "~30 min", "~1 hour", "~5 hour", "~24 hour", "~1 day"};
}

int historyPeriodForIndex(int index, int currentPeriod)
{
    // Index 9 (~1 day) gives the same 57600 ticks as index 8 (~24 hour).
    static constexpr std::array<int, 10> periods = {1,    3,    20,    40,    200,
                                                    1200, 2400, 12000, 57600, 57600};
    if (index < 0 || index >= int(periods.size()))
        return currentPeriod;
    return periods[std::size_t(index)];
}

bool HistoryClock::tick()
{
    // With period 3 and a fresh count, ticks 1 to 3 return false as the count goes 1, 2, 3. Tick 4
    // finds 3 == 3, resets the count and raises it to 1, then returns true. After that every third
    // tick returns true.
    const bool due = m_historyTick == m_historyPeriod;
    if (due)
        m_historyTick = 0;
    ++m_historyTick;
    return due;
}

void HistoryClock::setPeriod(int period)
{
    m_historyPeriod = period;
    // Because the count restarts, the next point comes period + 1 ticks after the change.
    m_historyTick = 0;
}
