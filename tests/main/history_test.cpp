/*
 * Tests for the 24-point history buffer, the measure-period menu and the clock that decides when a
 * point is due. recordHistoryPoint shifts older points toward index 0 and writes the new one at
 * index 23, leaving a field empty when CurrentReadings does not mark its quantity as current.
 * historyPeriodForIndex turns a menu index into a tick count, and HistoryClock counts ticks
 * against that count. The tests check the item list and the exact tick on which each point falls.
 */
#include "history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Day zero of the history: a fresh History and historyEpoch() are both expected to equal it, so
// unrecorded points carry this time.
const QDateTime zeroDateTime(QDate(1899, 12, 30), QTime(0, 0));

TEST(History, startsWithZeroPointsAtTheZeroDate)
{
    const History history;
    EXPECT_EQ(historyEpoch(), zeroDateTime);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(history.HistTime[i], zeroDateTime) << i;
        EXPECT_EQ(history.HistTemperature[i], 0.0) << i;
        EXPECT_EQ(history.HistOutputs[5][i], 0) << i;
    }
}

TEST(History, newPointGoesLast_andTheOldestDrops)
{
    History history;
    const QDateTime start(QDate(2024, 3, 9), QTime(14, 5, 30));
    // Twenty-five points go into twenty-four slots, so point 1 is pushed out. Slot 0 then holds
    // point 2 and slot 23 holds point 25, which the checks below see as temperature n and redox
    // -n.
    for (int n = 1; n <= 25; ++n) {
        MeasuredValues values;
        values.Temperature = float(n);
        values.SaltDensity = 1.025f;
        values.PH = 8.25f;
        values.Redox = std::int16_t(-n);
        values.KH = 7;
        values.NO3 = 12;
        values.PO4 = 0.25f;
        values.Ca = 420;
        values.Mg = 1300;
        // Output 1 alternates with n: point 24 gives 0 at slot 22 and point 25 gives 1 at slot 23.
        // Output 6 is 1 in every point.
        values.MeterOutputStates = {std::uint8_t(n % 2), 0, 0, 0, 0, 1};
        recordHistoryPoint(history, values, CurrentReadings::all(), start.addSecs(n));
    }

    EXPECT_EQ(history.HistTemperature[0], 2.0);
    EXPECT_EQ(history.HistTemperature[22], 24.0);
    EXPECT_EQ(history.HistTemperature[23], 25.0);
    // Salt density 1.025 is recorded in thousandths, hence 1025.
    EXPECT_NEAR(history.HistDensity[23].value_or(0), 1025.0, 1e-3);
    EXPECT_EQ(history.HistPH[23], 8.25);
    EXPECT_EQ(history.HistRedox[0], -2);
    EXPECT_EQ(history.HistRedox[23], -25);
    EXPECT_EQ(history.HistKH[23], 7.0f);
    EXPECT_EQ(history.HistNO3[23], 12);
    EXPECT_EQ(history.HistPO4[23], 0.25f);
    EXPECT_EQ(history.HistCa[23], 420);
    EXPECT_EQ(history.HistOutputs[0][22], 0);
    EXPECT_EQ(history.HistOutputs[0][23], 1);
    EXPECT_EQ(history.HistOutputs[5][0], 1);
    EXPECT_EQ(history.HistTime[0], start.addSecs(2));
    EXPECT_EQ(history.HistTime[23], start.addSecs(25));
}

TEST(History, readingsThatAreNotCurrent_leaveTheirPlacesEmpty)
{
    History history;
    MeasuredValues values;
    values.Temperature = 25.5f;
    values.KH = 7;
    values.MeterOutputStates = {1, 0, 0, 0, 0, 0};
    // Only KH is marked current, so temperature and output 1 must come out empty at slot 23
    // although the values hold them.
    CurrentReadings current;
    current.quantities.set(std::size_t(Quantity::KH));

    recordHistoryPoint(history, values, current, QDateTime(QDate(2024, 3, 9), QTime(14, 5)));

    EXPECT_FALSE(history.HistTemperature[23].has_value());
    EXPECT_FALSE(history.HistOutputs[0][23].has_value());
    EXPECT_EQ(history.HistKH[23], 7.0f);
    EXPECT_EQ(history.HistTemperature[22], 0.0) << "points not yet recorded stay zero";
}

TEST(History, pointsNotYetRecorded_areToldApartFromReadingsOfZero)
{
    History history;
    MeasuredValues zeros;
    const auto recorded = [&history] {
        std::size_t count = 0;
        for (std::size_t i = 0; i < HistoryLength; ++i)
            count += history.recorded(i) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(recorded(), 0u);
    for (std::size_t n = 1; n <= 30; ++n) {
        recordHistoryPoint(history, zeros, CurrentReadings::all(), QDateTime::currentDateTime());
        // Once every slot is filled the count stops growing: at n = 30 the expected count is
        // HistoryLength, and the oldest recorded slot, HistoryLength - expected, is 0.
        const std::size_t expected = std::min(n, HistoryLength);
        EXPECT_EQ(recorded(), expected) << n;
        EXPECT_TRUE(history.recorded(HistoryLength - expected)) << n;
        // A recorded reading of 0 still reads 0.0 here, so only recorded() tells it apart from a
        // point never written.
        EXPECT_EQ(history.HistTemperature[23], 0.0) << n;
    }
}

TEST(MeasurePeriod, itemsAndTheirTickCounts)
{
    EXPECT_EQ(measurePeriodItems(),
              (QStringList{"~1 sec", "~5 sec", "~30 sec", "~1 min", "~5 min", "~30 min", "~1 hour",
                           "~5 hour", "~24 hour", "~1 day"}));
    // Pairs of menu index and tick count. Indices 8 and 9 share 57600; -1 and 10 lie outside the
    // ten items and give back the second argument, 77.
    const std::vector<std::pair<int, int>> periods = {
        {0, 1},    {1, 3},     {2, 20},    {3, 40},    {4, 200}, {5, 1200},
        {6, 2400}, {7, 12000}, {8, 57600}, {9, 57600}, {-1, 77}, {10, 77},
    };
    for (const auto &[index, period] : periods)
        EXPECT_EQ(historyPeriodForIndex(index, 77), period) << "index " << index;
}

struct ClockCase
{
    const char *name;
    int ticksBefore; // counted at the initial period of 10
    int period;
    std::string expected; // '+' where a point is due
};

TEST(HistoryClock, pointsFallOnTheTickAfterThePeriodIsCounted)
{
    // Each pattern has one character per tick after setup. The initial period of 10 puts its first
    // point on tick 11 and the next one 10 ticks later, on tick 21. Period 3 gives ticks 4, 7 and
    // 10. After 7 ticks at period 10, setting 3 counts afresh. After 10 ticks, one short of a due
    // point, setting 10 again pushes that point to the 11th following tick.
    const std::vector<ClockCase> cases = {
        {"initialPeriod_firstPointAtTick11", 0, 0, "----------+---------+"},
        {"oneSecond_pointAtEveryTickAfterTheFirst", 0, 1, "-++++"},
        {"periodThree", 0, 3, "---+--+--+"},
        {"changeMidCount_restartsTheCount", 7, 3, "---+--+"},
        {"changeRightBeforeADuePoint_postponesIt", 10, 10, "----------+"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HistoryClock clock;
        for (int i = 0; i < c.ticksBefore; ++i)
            clock.tick();
        // A period of 0 in a case means setPeriod is not called, keeping the initial period.
        if (c.period > 0)
            clock.setPeriod(c.period);
        std::string pattern;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            pattern += clock.tick() ? '+' : '-';
        EXPECT_EQ(pattern, c.expected);
    }
}

} // namespace
