#include "measuredvalues.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct ScaleCase
{
    int chart;
    std::uint8_t type;
    ScaleSetup expected;
};

// A value's registers lie in the block before the output states, only the meter's values have
// a request of their own and it asks for as many registers as the block holds for the value,
// and a charted or exported value has its history.
TEST(MeasuredValueTable, everyRowIsWhole)
{
    for (const MeasuredValue &value : measuredValues) {
        SCOPED_TRACE(value.heading);
        EXPECT_EQ(value.blockOffset % 2, 0u);
        EXPECT_LE(value.blockOffset + 2 * value.registerCount, block::MeterOutputs);
        EXPECT_EQ(value.serialRequest != nullptr, value.device == Device::Meter);
        if (value.serialRequest) {
            EXPECT_EQ(modbus::word((*value.serialRequest)[4], (*value.serialRequest)[5]),
                      value.registerCount);
        }
        if (value.historyChart != 0 || value.exportHeading) {
            EXPECT_NE(value.historyPoint, nullptr);
        }
    }
}

TEST(MeasuredValueScales, scalesFollowTheType_andUnknownTypesTakeTheFreshWaterScales)
{
    const ScaleCase cases[] = {
        {5, 0, {18, 32, 1, "%g oC"}},       {7, 1, {15, 30, 1, "1,0%g g/cm3"}},
        {8, 2, {0, 700, 50, "%g mV"}},      {11, 1, {0, 9, 1, "0.0%g mg/l"}},
        {11, 2, {0, 3, 0.25, "%g mg/l"}},   {11, 7, {0, 3, 0.25, "%g mg/l"}},
        {12, 1, {0, 600, 50, "%g mg"}},     {12, 0, {0, 50, 2, "%g mg"}},
        {13, 1, {1000, 1900, 50, "%g mg"}}, {13, 2, {0, 30, 2, "%g mg"}},
        {14, 1, {0, 50, 3, "%g GH"}},       {14, 2, {3, 10, 0.5, "%g GH"}},
        {14, 7, {3, 10, 0.5, "%g GH"}},     {15, 1, {3, 10, 0.5, "%g pH"}},
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "Chart" << c.chart << " type " << int(c.type));
        EXPECT_EQ(scaleSetup(c.chart, c.type), c.expected);
    }
    EXPECT_THROW(scaleSetup(4, 1), std::out_of_range);
    EXPECT_THROW(scaleSetup(16, 1), std::out_of_range);
}

TEST(MeasuredValueScales, enlargedWindowsShowChart14AsPH_andTheRestAsTheMainWindow)
{
    const ScaleSetup pH{3, 10, 0.5, "%g pH"};
    EXPECT_EQ(enlargedScaleSetup(14, 1), pH);
    EXPECT_EQ(enlargedScaleSetup(14, 2), pH);
    EXPECT_EQ(enlargedScaleSetup(15, 1), pH);
    EXPECT_EQ(enlargedScaleSetup(13, 1), (ScaleSetup{1000, 1900, 50, "%g mg"}));
    EXPECT_EQ(enlargedScaleSetup(13, 2), (ScaleSetup{0, 30, 2, "%g mg"}));
}

} // namespace
