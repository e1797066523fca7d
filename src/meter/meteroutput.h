#pragma once

#include "modbus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <QByteArray>
#include <span>

inline constexpr int MeterOutputCount = 6;

// The programme of one of the meter's switched outputs, as the meter keeps it in 8 holding
// registers (16 bytes: 16-bit values low byte first, times minute first). The codes are
// positions in DayList, and positions plus 1 in ParameterList and StateList.
struct MeterOutput
{
    static constexpr std::size_t Size = 16;

    // The output's number 1 to 6; 0 marks a record that holds no programme to show.
    std::uint8_t Number = 0;
    std::uint8_t Day = 0;
    std::uint8_t FromHour = 0;
    std::uint8_t FromMinute = 0;
    std::uint8_t ToHour = 0;
    std::uint8_t ToMinute = 0;
    std::uint8_t Parameter = 0;
    std::uint8_t State = 0;
    std::uint16_t Value = 0;
    std::uint16_t OnD = 0;
    std::uint16_t OffD = 0;

    // A state of 0 (never set) is read as 1, "On", so that every record read can be shown;
    // times are kept as the meter holds them, also hours above 23 and minutes above 59.
    static MeterOutput decode(std::span<const std::uint8_t> bytes);
    // The last two bytes are spare and always sent as 0.
    std::array<std::uint8_t, Size> encode() const;

    friend bool operator==(const MeterOutput &, const MeterOutput &) = default;
};

// Output n (1 to 6) lives at register 222 + 20 × (n − 1).
std::uint16_t meterOutputRegister(int n);
modbus::Frame meterOutputReadRequest(std::uint8_t slave, int n);
// Function 16 with the record right after the register count: 24 bytes.
QByteArray meterOutputWriteRequest(std::uint8_t slave, int n, const MeterOutput &output);
