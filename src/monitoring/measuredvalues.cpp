/*
 * Looks up rows of the measuredValues table and builds scale setups from them. Compile-time checks
 * keep the table indexable by Quantity and keep its label and chart numbers unique. As a result,
 * the lookup by quantity is a plain index, and a search by label or chart finds at most one row.
 * The pointer lookups return null for an unknown number, while the chart-number overloads throw.
 */
#include "measuredvalues.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Aquarium type number for salt water; every other number takes the shared scale.
constexpr std::uint8_t SaltWater = 1;

constexpr bool rowsFollowQuantities()
{
    for (std::size_t i = 0; i < measuredValues.size(); ++i) {
        // measuredValue() indexes the array by the Quantity's number and relies on this order.
        if (measuredValues[i].quantity != Quantity(i))
            return false;
    }
    return true;
}

constexpr bool labelsAndChartsAreUnique()
{
    for (std::size_t i = 0; i < measuredValues.size(); ++i) {
        for (std::size_t j = i + 1; j < measuredValues.size(); ++j) {
            if (measuredValues[i].label == measuredValues[j].label ||
                measuredValues[i].chart == measuredValues[j].chart)
                return false;
        }
    }
    return true;
}

static_assert(rowsFollowQuantities());
static_assert(labelsAndChartsAreUnique());

ScaleSetup toSetup(const ScaleRange &range)
{
    return {range.minimum, range.maximum, range.step, QString::fromLatin1(range.format)};
}

template<typename Key> const MeasuredValue *find(Key MeasuredValue::*member, int key)
{
    const auto found = std::find_if(
        measuredValues.begin(), measuredValues.end(),
        [member, key](const MeasuredValue &value) { return int(value.*member) == key; });
    return found == measuredValues.end() ? nullptr : &*found;
}

const MeasuredValue &valueOfChart(int chartNumber)
{
    const MeasuredValue *value = measuredValueOfChart(chartNumber);
    if (!value)
        throw std::out_of_range("no measured value has this chart");
    return *value;
}

} // namespace

const MeasuredValue &measuredValue(Quantity quantity)
{
    return measuredValues[std::size_t(quantity)];
}

const MeasuredValue *measuredValueOfLabel(int label)
{
    return find(&MeasuredValue::label, label);
}

const MeasuredValue *measuredValueOfChart(int chart)
{
    return find(&MeasuredValue::chart, chart);
}

ScaleSetup scaleSetup(const MeasuredValue &value, std::uint8_t aquariumType)
{
    // PO4 gets 0..9 step 1 for type 1 and 0..3 step 0.25 for any other type. Temperature has no
    // otherTypesScale, so every type gets 18..32.
    return toSetup(aquariumType == SaltWater
                       ? value.saltWaterScale
                       : value.otherTypesScale.value_or(value.saltWaterScale));
}

ScaleSetup enlargedScaleSetup(const MeasuredValue &value, std::uint8_t aquariumType)
{
    // An enlarged scale applies to every aquarium type. PH3 therefore shows 3..10 pH enlarged,
    // while its main-window scale depends on the type.
    return value.enlargedScale ? toSetup(*value.enlargedScale) : scaleSetup(value, aquariumType);
}

ScaleSetup scaleSetup(int chartNumber, std::uint8_t aquariumType)
{
    return scaleSetup(valueOfChart(chartNumber), aquariumType);
}

ScaleSetup enlargedScaleSetup(int chartNumber, std::uint8_t aquariumType)
{
    return enlargedScaleSetup(valueOfChart(chartNumber), aquariumType);
}
