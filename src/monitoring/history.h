#pragma once

#include "measurements.h"

#include <QDateTime>
#include <QStringList>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>

inline constexpr std::size_t HistoryLength = 24;

// A recorded value per point; empty where no current reading was there to record.
template<typename T> using HistoryArray = std::array<std::optional<T>, HistoryLength>;

// The zero date-time, 30 December 1899 at midnight local time: the time stamp of the points not
// yet recorded.
QDateTime historyEpoch();

// The last 24 recorded points; index 0 is the oldest, 23 the newest. Points not yet recorded
// hold zeros at the zero date-time, as a saved history has them, and are told apart from
// readings of zero by recorded().
struct History
{
    History();

    // Whether the point at `index` holds a recording, rather than the zeros of a point never
    // recorded.
    bool recorded(std::size_t index) const { return index + recordedPoints >= HistoryLength; }

    // Points recorded so far, at most HistoryLength.
    std::size_t recordedPoints = 0;

    HistoryArray<double> HistTemperature{};
    // Salt density times 1000.
    HistoryArray<double> HistDensity{};
    HistoryArray<double> HistPH{};
    HistoryArray<std::int32_t> HistRedox{};
    HistoryArray<std::int32_t> HistNO3{};
    HistoryArray<float> HistPO4{};
    HistoryArray<std::int32_t> HistCa{};
    HistoryArray<float> HistKH{};
    // Index 0 is the meter's output 1.
    std::array<HistoryArray<std::uint8_t>, 6> HistOutputs{};
    std::array<QDateTime, HistoryLength> HistTime;
};

// Which readings are current when a point is recorded: the quantities by their Quantity
// number, and the meter's output states.
struct CurrentReadings
{
    std::bitset<QuantityCount> quantities;
    bool meterOutputs = false;

    static CurrentReadings all();
};

// Drops the oldest point and stores the current ones of `values` as the newest, stamped `now`;
// a reading that is not current leaves its place in the point empty.
void recordHistoryPoint(History &history, const MeasuredValues &values,
                        const CurrentReadings &current, const QDateTime &now);

// The texts of the measure period box, in the order of its indexes.
QStringList measurePeriodItems();

// Ticks of the one-second refresh timer between two history points for the period chosen at
// `index`; an index with no period of its own keeps `currentPeriod`.
int historyPeriodForIndex(int index, int currentPeriod);

// Counts the refresh timer's ticks. A point is due on the tick after `period` ticks have been
// counted, so the first one takes a tick longer than the following ones.
class HistoryClock
{
public:
    // True when a history point must be recorded at this tick.
    bool tick();
    // Also restarts the count.
    void setPeriod(int period);
    int period() const { return m_historyPeriod; }

private:
    int m_historyPeriod = 10;
    int m_historyTick = 0;
};
