#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>

// The values the poll cycle reads from the meter and the controller. Every value keeps its last
// accepted reading; nothing clears them when a link drops.
// One of the measured values; the measured value table describes each.
enum class Quantity { Temperature, SaltDensity, PH, Redox, KH, NO3, PO4, Ca, Mg, PH3, PH4 };
inline constexpr std::size_t QuantityCount = std::size_t(Quantity::PH4) + 1;

struct MeasuredValues
{
    float Temperature = 0;
    float SaltDensity = 0;
    float PH = 0;
    std::int16_t Redox = 0;
    float KH = 0;
    std::int16_t NO3 = 0;
    float PO4 = 0;
    std::int16_t Ca = 0;
    std::int16_t Mg = 0;
    float PH3 = 0;
    float PH4 = 0;
    // Index 0 is the meter's output 1.
    std::array<std::uint8_t, 6> MeterOutputStates{};
    // Index 0 is the controller's output 7.
    std::array<std::uint8_t, 8> ControllerOutputStates{};
    // The readings a device last sent as missing. Their numbers read as 0, as the windows show
    // them; the log and the broker take them as no value.
    std::bitset<QuantityCount> withoutValue;

    // The meter reports an output that is on as 1, the controller as any state but 0.
    bool meterOutputOn(std::size_t index) const { return MeterOutputStates[index] == 1; }
    bool controllerOutputOn(std::size_t index) const { return ControllerOutputStates[index] != 0; }
};

// Offsets in the data of the 27-register measurement block (the reply after its slave, function
// and byte-count bytes): twice the register number minus 6100. The values' own offsets are in
// the measured value table.
namespace block {
inline constexpr std::size_t MeterOutputs = 26;
inline constexpr std::size_t ControllerOutputs = 38;
inline constexpr std::size_t Size = 54;
} // namespace block

std::size_t blockOffset(Quantity quantity);

// The float whose bit pattern is b2 b1 b3 b4, most significant byte first.
float get_float(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4);

// Register readers. A word is high byte first; a float spans two registers, the first holding
// the high half.
std::uint16_t wordAt(std::span<const std::uint8_t> data, std::size_t offset);
float floatAt(std::span<const std::uint8_t> data, std::size_t offset);

// The devices report a missing reading as 0xFFFF (or the float 65535.0 or NaN); it reads as 0.
inline constexpr std::uint16_t MissingWord = 0xFFFF;
// An infinite float is no reading either and reads as 0 too.
float decodeTemperature(std::uint16_t word);
// Also the controller's two extra pH probes.
float decodePH(std::uint16_t word);
float decodeKH(std::uint16_t word);
// Salt density and PO4.
float decodeFloatReading(float value);
std::int16_t decodeSigned(std::uint16_t word);

// Decodes `quantity` from the register data starting at `offset` and stores it in `values`.
void storeQuantity(MeasuredValues &values, Quantity quantity, std::span<const std::uint8_t> data,
                   std::size_t offset);

// Output states travel one per register, in its low byte. `offset` is that of the first register:
// 0 in the meter's own six-register reply, block::MeterOutputs or block::ControllerOutputs in the
// measurement block.
std::array<std::uint8_t, 6> meterOutputStatesAt(std::span<const std::uint8_t> data,
                                                std::size_t offset);
std::array<std::uint8_t, 8> controllerOutputStatesAt(std::span<const std::uint8_t> data,
                                                     std::size_t offset);
