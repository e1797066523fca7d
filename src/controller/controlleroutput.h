#pragma once

#include "modbus.h"
#include "recordbytes.h"

#include <array>
#include <cstdint>
#include <QByteArray>
#include <span>

// The programme of one of the controller's outputs 7 to 14, as the controller holds it: 20
// bytes of which the first 18 are used. Note that the two times of the dimming (bytes 14 and
// 15) come before the brightness and dimmer values (16 and 17).
struct ControllerOutputRecord
{
    static constexpr int FirstOutput = 7;
    static constexpr int LastOutput = 14;
    static constexpr int OutputCount = LastOutput - FirstOutput + 1;
    static constexpr int StoredLength = 20;
    static constexpr int WrittenLength = 18;

    std::uint8_t output = 0;
    // Position in DayList.
    std::uint8_t day = 0;
    record::ClockTime from;
    record::ClockTime to;
    // Position in ParameterList plus 1, and in StateList plus 1.
    std::uint8_t parameter = 0;
    std::uint8_t state = 0;
    std::uint16_t value = 0;
    std::uint16_t onD = 0;
    std::uint16_t offD = 0;
    std::uint8_t brightnessTime = 0;
    std::uint8_t dimmerTime = 0;
    std::uint8_t brightness = 0;
    std::uint8_t dimmer = 0;

    // Times are kept as the controller holds them, also hours above 23 and minutes above 59.
    static ControllerOutputRecord decode(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, WrittenLength> encode() const;

    friend bool operator==(const ControllerOutputRecord &,
                           const ControllerOutputRecord &) = default;
};

namespace controller {

// All eight records from register 6200: 80 registers, a 165-byte reply.
inline constexpr modbus::Frame OutputsRead = {0x03, 0x03, 0x18, 0x38, 0x00, 0x50, 0xC3, 0x79};
inline constexpr std::uint8_t OutputsReplyLength = 165;

// The 18 bytes of output n's record to register 3500 + 20 × (n − 7), announced as 10
// registers and without a byte count: 26 bytes.
QByteArray outputWriteFrame(const ControllerOutputRecord &record);

} // namespace controller
