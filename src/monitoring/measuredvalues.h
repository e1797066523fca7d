#pragma once

#include "devicelink.h"
#include "history.h"
#include "measurements.h"
#include "modbus.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <QString>
#include <span>

// A scale's range, its step between ticks and the text pattern of a tick.
struct ScaleRange
{
    double minimum;
    double maximum;
    double step;
    const char *format;
};

// Everything the program knows about one measured value: where it comes from, how it is
// decoded, and how the main window and the enlarged windows show it.
struct MeasuredValue
{
    Quantity quantity;
    // The panel that shows it. The meter's values come over its port, or in the controller's
    // measurement block while the port is closed; the controller's only in the block.
    Device device;
    // Where its registers start in the measurement block's data, and how many there are.
    std::size_t blockOffset;
    std::uint8_t registerCount;
    // The meter's own request for the value; null for the controller's values.
    const modbus::Frame *serialRequest = nullptr;
    // False for a reading the device sent as missing.
    bool (*decode)(MeasuredValues &values, std::span<const std::uint8_t> data, std::size_t offset);

    // Label<label> shows the value by the picture `pattern`, Chart<chart> its scale.
    std::uint8_t label;
    int chart;
    const char *pattern;
    const char *heading;
    // The enlarged window's heading when it differs.
    const char *enlargedHeading = nullptr;
    // The label's text before the first reading.
    const char *placeholder;
    // False for a gauge only the enlarged window shows.
    bool inMainWindow = true;

    ScaleRange saltWaterScale;
    // Every other aquarium type's scale when it differs from salt water's.
    std::optional<ScaleRange> otherTypesScale = std::nullopt;
    // The enlarged window's scale, for every type, when it differs from the main window's.
    std::optional<ScaleRange> enlargedScale = std::nullopt;

    // The value as its label shows it, and as its scale takes it.
    double (*shown)(const MeasuredValues &values);
    double (*onScale)(const MeasuredValues &values);
    // The value as the log and the broker take it: NaN for a reading sent as missing.
    double reading(const MeasuredValues &values) const
    {
        return values.withoutValue[std::size_t(quantity)] ? std::nan("") : shown(values);
    }
    // The scale's needle stops at the scale's maximum.
    bool cappedOnScale = true;
    // A negative value is shown in red.
    bool negativeInRed = false;

    // Its history chart (Chart1 ... Chart19) and the chart's caption, on the tab of its
    // device; 0 for a value without history.
    int historyChart = 0;
    const char *historyCaption = nullptr;
    // A recorded point as the history keeps it: times `historyFactor`.
    std::optional<double> (*historyPoint)(const History &history, std::size_t index) = nullptr;
    double historyFactor = 1;
    // Its column in the export, written with `exportDecimals` decimals; none without a heading.
    const char *exportHeading = nullptr;
    int exportDecimals = 0;
    // Its column in the measurement log; also its id wherever other programs get it.
    const char *logColumn = nullptr;
    // The unit the value is shown in, for other programs; null for a value without one.
    const char *unit = nullptr;
    // Home Assistant's sensor device class; null where none fits.
    const char *homeAssistantClass = nullptr;
};

// Signal numbers of the meter's and the controller's output lamps, beside the value labels.
inline constexpr std::uint8_t MeterOutputLamps = 101;
inline constexpr std::uint8_t ControllerOutputLamps = 102;

namespace measuredvalue {

template<auto Member> double plain(const MeasuredValues &values)
{
    return double(values.*Member);
}

template<auto Member, auto Decode>
bool fromWord(MeasuredValues &values, std::span<const std::uint8_t> data, std::size_t offset)
{
    const std::uint16_t word = wordAt(data, offset);
    values.*Member = Decode(word);
    return word != MissingWord;
}

// A signed reading has no missing mark: 0xFFFF is -1.
template<auto Member>
bool fromSignedWord(MeasuredValues &values, std::span<const std::uint8_t> data, std::size_t offset)
{
    values.*Member = decodeSigned(wordAt(data, offset));
    return true;
}

template<auto Member>
bool fromFloat(MeasuredValues &values, std::span<const std::uint8_t> data, std::size_t offset)
{
    const float reading = floatAt(data, offset);
    values.*Member = decodeFloatReading(reading);
    return std::isfinite(reading) && reading != 65535.0f;
}

template<auto Member> std::optional<double> historyPoint(const History &history, std::size_t index)
{
    const auto &point = (history.*Member)[index];
    return point ? std::optional<double>(double(*point)) : std::nullopt;
}

inline double densityOnScale(const MeasuredValues &values)
{
    return (double(values.SaltDensity) - 1.0) * 1000.0;
}

inline double redoxOnScale(const MeasuredValues &values)
{
    return std::abs(double(values.Redox));
}

inline double po4OnScale(const MeasuredValues &values)
{
    return double(values.PO4) * 100.0;
}

inline constexpr ScaleRange pHScale{3, 10, 0.5, "%g pH"};

using M = MeasuredValues;
using modbus::frames::PH;
using modbus::frames::Redox;
using modbus::frames::SaltDensity;
using modbus::frames::Temperature;

} // namespace measuredvalue

// In the order of Quantity, which is also the order the poll cycle reads and shows them in.
// clang-format off
inline constexpr std::array<MeasuredValue, QuantityCount> measuredValues = [] {
    using namespace measuredvalue;
    using enum Device;
    return std::array<MeasuredValue, QuantityCount>{{
        {.quantity = Quantity::Temperature, .device = Meter,
         .blockOffset = 0, .registerCount = 1, .serialRequest = &Temperature,
         .decode = fromWord<&M::Temperature, decodeTemperature>,
         .label = 16, .chart = 5, .pattern = "#0.0", .heading = "Temp.", .placeholder = "00,0",
         .saltWaterScale = {18, 32, 1, "%g oC"},
         .shown = plain<&M::Temperature>, .onScale = plain<&M::Temperature>,
         .historyChart = 1, .historyCaption = "Temp",
         .historyPoint = historyPoint<&History::HistTemperature>,
         .exportHeading = "Temperature", .exportDecimals = 1,
         .logColumn = "temperature", .unit = "°C", .homeAssistantClass = "temperature"},
        {.quantity = Quantity::SaltDensity, .device = Meter,
         .blockOffset = 2, .registerCount = 2, .serialRequest = &SaltDensity,
         .decode = fromFloat<&M::SaltDensity>,
         .label = 18, .chart = 7, .pattern = "0.000", .heading = "Gc", .enlargedHeading = "Density",
         .placeholder = "0,000",
         .saltWaterScale = {15, 30, 1, "1,0%g g/cm3"},
         .shown = plain<&M::SaltDensity>, .onScale = densityOnScale,
         .historyChart = 2, .historyCaption = "Dens",
         .historyPoint = historyPoint<&History::HistDensity>, .historyFactor = 1000,
         .exportHeading = "Salt density", .exportDecimals = 3,
         .logColumn = "salt_density"},
        {.quantity = Quantity::PH, .device = Meter,
         .blockOffset = 6, .registerCount = 1, .serialRequest = &PH,
         .decode = fromWord<&M::PH, decodePH>,
         .label = 17, .chart = 6, .pattern = "#0.00", .heading = "pH", .placeholder = "0,00",
         .saltWaterScale = pHScale,
         .shown = plain<&M::PH>, .onScale = plain<&M::PH>,
         .historyChart = 3, .historyCaption = "pH",
         .historyPoint = historyPoint<&History::HistPH>,
         .exportHeading = "pH alkalinity", .exportDecimals = 2,
         .logColumn = "ph", .homeAssistantClass = "ph"},
        {.quantity = Quantity::Redox, .device = Meter,
         .blockOffset = 8, .registerCount = 1, .serialRequest = &Redox,
         .decode = fromSignedWord<&M::Redox>,
         .label = 19, .chart = 8, .pattern = "#000", .heading = "ORP", .placeholder = "000",
         .saltWaterScale = {0, 700, 50, "%g mV"},
         .shown = plain<&M::Redox>, .onScale = redoxOnScale, .cappedOnScale = false,
         .negativeInRed = true,
         .historyChart = 4, .historyCaption = "ORP",
         .historyPoint = historyPoint<&History::HistRedox>,
         .exportHeading = "Redox poten.", .exportDecimals = 0,
         .logColumn = "redox", .unit = "mV", .homeAssistantClass = "voltage"},
        {.quantity = Quantity::KH, .device = Controller,
         .blockOffset = 10, .registerCount = 1,
         .decode = fromWord<&M::KH, decodeKH>,
         .label = 24, .chart = 9, .pattern = "#00", .heading = "KH", .placeholder = "00",
         .saltWaterScale = {0, 16, 1, "%g KH"},
         .shown = plain<&M::KH>, .onScale = plain<&M::KH>,
         .historyChart = 19, .historyCaption = "KH",
         .historyPoint = historyPoint<&History::HistKH>,
         .logColumn = "kh"},
        {.quantity = Quantity::NO3, .device = Controller,
         .blockOffset = 12, .registerCount = 1,
         .decode = fromSignedWord<&M::NO3>,
         .label = 25, .chart = 10, .pattern = "#000", .heading = "NO3", .placeholder = "000",
         .saltWaterScale = {0, 30, 2, "%g mg/l"},
         .shown = plain<&M::NO3>, .onScale = plain<&M::NO3>,
         .historyChart = 16, .historyCaption = "NO3",
         .historyPoint = historyPoint<&History::HistNO3>,
         .logColumn = "no3", .unit = "mg/l"},
        {.quantity = Quantity::PO4, .device = Controller,
         .blockOffset = 14, .registerCount = 2,
         .decode = fromFloat<&M::PO4>,
         .label = 26, .chart = 11, .pattern = "0.00", .heading = "PO4", .placeholder = "0,00",
         .saltWaterScale = {0, 9, 1, "0.0%g mg/l"},
         .otherTypesScale = ScaleRange{0, 3, 0.25, "%g mg/l"},
         .shown = plain<&M::PO4>, .onScale = po4OnScale,
         .historyChart = 17, .historyCaption = "PO4",
         .historyPoint = historyPoint<&History::HistPO4>,
         .logColumn = "po4", .unit = "mg/l"},
        {.quantity = Quantity::Ca, .device = Controller,
         .blockOffset = 18, .registerCount = 1,
         .decode = fromSignedWord<&M::Ca>,
         .label = 27, .chart = 12, .pattern = "#000", .heading = "Ca", .placeholder = "000",
         .saltWaterScale = {0, 600, 50, "%g mg"}, .otherTypesScale = ScaleRange{0, 50, 2, "%g mg"},
         .shown = plain<&M::Ca>, .onScale = plain<&M::Ca>,
         .historyChart = 18, .historyCaption = "Ca",
         .historyPoint = historyPoint<&History::HistCa>,
         .logColumn = "ca", .unit = "mg/l"},
        {.quantity = Quantity::Mg, .device = Controller,
         .blockOffset = 20, .registerCount = 1,
         .decode = fromSignedWord<&M::Mg>,
         .label = 28, .chart = 13, .pattern = "#000", .heading = "Mg", .placeholder = "0000",
         .saltWaterScale = {1000, 1900, 50, "%g mg"},
         .otherTypesScale = ScaleRange{0, 30, 2, "%g mg"},
         .shown = plain<&M::Mg>, .onScale = plain<&M::Mg>,
         .logColumn = "mg", .unit = "mg/l"},
        {.quantity = Quantity::PH3, .device = Controller,
         .blockOffset = 22, .registerCount = 1,
         .decode = fromWord<&M::PH3, decodePH>,
         .label = 29, .chart = 14, .pattern = "#0.00", .heading = "GH", .enlargedHeading = "pH(3)",
         .placeholder = "0,00",
         .saltWaterScale = {0, 50, 3, "%g GH"},
         .otherTypesScale = ScaleRange{3, 10, 0.5, "%g GH"},
         .enlargedScale = pHScale,
         .shown = plain<&M::PH3>, .onScale = plain<&M::PH3>,
         .logColumn = "ph3", .homeAssistantClass = "ph"},
        {.quantity = Quantity::PH4, .device = Controller,
         .blockOffset = 24, .registerCount = 1,
         .decode = fromWord<&M::PH4, decodePH>,
         .label = 30, .chart = 15, .pattern = "#0.00", .heading = "pH(4)", .placeholder = "0,00",
         .inMainWindow = false,
         .saltWaterScale = pHScale,
         .shown = plain<&M::PH4>, .onScale = plain<&M::PH4>,
         .logColumn = "ph4", .homeAssistantClass = "ph"},
    }};
}();
// clang-format on

// The row of a quantity, of a value label or of a scale; null for a label or a scale that
// shows no measured value.
const MeasuredValue &measuredValue(Quantity quantity);
const MeasuredValue *measuredValueOfLabel(int label);
const MeasuredValue *measuredValueOfChart(int chart);

// A value's scale as the main window and as the enlarged windows show it for an aquarium
// type: salt water (1) has ranges of its own for some values, every other type shares the
// fresh-water ones.
struct ScaleSetup
{
    double minimum;
    double maximum;
    double step;
    QString format;

    bool operator==(const ScaleSetup &) const = default;
};

ScaleSetup scaleSetup(const MeasuredValue &value, std::uint8_t aquariumType);
ScaleSetup enlargedScaleSetup(const MeasuredValue &value, std::uint8_t aquariumType);
// The same by the scale's chart number (Chart5 ... Chart15); throws std::out_of_range for
// any other number.
ScaleSetup scaleSetup(int chartNumber, std::uint8_t aquariumType);
ScaleSetup enlargedScaleSetup(int chartNumber, std::uint8_t aquariumType);
