/*
 * Decodes the register data read from the meter and the controller into MeasuredValues. Words are
 * read high byte first and floats as four bytes, most significant first. The per-type decoders
 * turn the missing marker into 0, scale the raw word and cap the result. storeQuantity passes the
 * work to the measured value table's decode and records in withoutValue whether a reading came
 * back missing. The output-state readers take the low byte of each register.
 */
#include "measurements.h"

#include "measuredvalues.h"

#include <QtGlobal>

#include <bit>
#include <cmath>

namespace {

// Register i of N starts at offset + 2i, and its low byte is the second one. With offset 26,
// states[0] is data[27] and states[5] is data[37].
template<std::size_t N>
std::array<std::uint8_t, N> lowBytesAt(std::span<const std::uint8_t> data, std::size_t offset)
{
    Q_ASSERT(offset + 2 * N <= data.size());
    std::array<std::uint8_t, N> states{};
    for (std::size_t i = 0; i < N; ++i)
        states[i] = data[offset + 2 * i + 1];
    return states;
}

float capped(float value, float maximum)
{
    return value > maximum ? maximum : value;
}

} // namespace

std::size_t blockOffset(Quantity quantity)
{
    return measuredValue(quantity).blockOffset;
}

float get_float(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4)
{
    // Puts b2 in the top byte, so floatAt, which passes data[offset + 1] as b1 and data[offset] as
    // b2, gets the four bytes in the order they arrived.
    const std::uint32_t pattern =
        std::uint32_t(b2) << 24 | std::uint32_t(b1) << 16 | std::uint32_t(b3) << 8 | b4;
    return std::bit_cast<float>(pattern);
}

std::uint16_t wordAt(std::span<const std::uint8_t> data, std::size_t offset)
{
    Q_ASSERT(offset + 2 <= data.size());
    // For example, bytes 0x01 0x2C give 300, which decodeTemperature turns into 30.0.
    return std::uint16_t(data[offset] << 8 | data[offset + 1]);
}

float floatAt(std::span<const std::uint8_t> data, std::size_t offset)
{
    Q_ASSERT(offset + 4 <= data.size());
    return get_float(data[offset + 1], data[offset], data[offset + 2], data[offset + 3]);
}

float decodeTemperature(std::uint16_t word)
{
    // A raw 10000 would give 1000.0, which is capped to 999.9.
    return word == MissingWord ? 0.0f : capped(float(word) / 10.0f, 999.9f);
}

float decodePH(std::uint16_t word)
{
    return word == MissingWord ? 0.0f : capped(float(word) / 100.0f, 999.9f);
}

float decodeKH(std::uint16_t word)
{
    // The raw word is used unscaled, so 20 reads as 16.
    return word == MissingWord ? 0.0f : capped(float(word), 16.0f);
}

float decodeFloatReading(float value)
{
    return value == 65535.0f || !std::isfinite(value) ? 0.0f : value;
}

std::int16_t decodeSigned(std::uint16_t word)
{
    // The bit pattern is reinterpreted as a signed value: 0xFFFE becomes -2, and there is no check
    // for the missing marker here.
    return std::int16_t(word);
}

void storeQuantity(MeasuredValues &values, Quantity quantity, std::span<const std::uint8_t> data,
                   std::size_t offset)
{
    // The bit is set when the table entry's decode returns false, and cleared when it returns
    // true.
    values.withoutValue[std::size_t(quantity)] =
        !measuredValue(quantity).decode(values, data, offset);
}

std::array<std::uint8_t, 6> meterOutputStatesAt(std::span<const std::uint8_t> data,
                                                std::size_t offset)
{
    return lowBytesAt<6>(data, offset);
}

std::array<std::uint8_t, 8> controllerOutputStatesAt(std::span<const std::uint8_t> data,
                                                     std::size_t offset)
{
    return lowBytesAt<8>(data, offset);
}
