#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Helpers for the device records (output programmes, alert messages, recipients) that travel
// as plain bytes inside Modbus frames. Unlike register values, their 16-bit fields are low
// byte first, and their times are minute first. Every record codec is a plain struct with
// `decode(bytes)` and `encode()` built on these, so the records read alike.
namespace record {

constexpr std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

constexpr void putWord(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = std::uint8_t(value & 0xFF);
    bytes[at + 1] = std::uint8_t(value >> 8);
}

struct ClockTime
{
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend constexpr bool operator==(const ClockTime &, const ClockTime &) = default;
};

// A device may hold any byte in a time field; an hour above 23 or a minute above 59 is kept as
// it came, so that a record written back unchanged carries the same bytes.
constexpr ClockTime time(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return {bytes[at + 1], bytes[at]};
}

constexpr void putTime(std::span<std::uint8_t> bytes, std::size_t at, ClockTime value)
{
    bytes[at] = value.minute;
    bytes[at + 1] = value.hour;
}

} // namespace record
