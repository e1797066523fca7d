#pragma once

#include "modbus.h"

#include <array>
#include <cstdint>
#include <QByteArray>
#include <span>

// One alert message as the controller holds it: 10 registers, of which the first 18 bytes
// are used. The threshold value is low byte first.
struct AlertMessageRecord
{
    // What a read returns, and what a write carries.
    static constexpr std::size_t ReadLength = 20;
    static constexpr std::size_t Length = 18;

    std::uint8_t number = 0;
    std::array<std::uint8_t, 7> name{};
    // Codes are list positions plus 1: ParameterList, ClauseList, FrequencyList.
    std::uint8_t parameter = 0;
    std::uint8_t clause = 0;
    std::uint16_t value = 0;
    bool bell = false;
    bool audio = false;
    bool sms = false;
    bool email = false;
    std::uint8_t frequency = 0;
    bool softVelm = false;

    // Takes the first 18 bytes; `bytes` must hold at least that many. A flag is set only by
    // the byte value 1.
    static AlertMessageRecord decode(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, Length> encode() const;

    friend bool operator==(const AlertMessageRecord &, const AlertMessageRecord &) = default;
};

// Requests for the controller's twenty alert messages, numbered 1 to 20.
namespace alertframes {

inline constexpr int MessageCount = 20;
// The reply to a read: slave, function, byte count, the 20 record bytes, checksum.
inline constexpr std::uint8_t ReadReplyLength = 25;
// Registers per message; also byte 5 of the echo that confirms a write, with its function.
inline constexpr std::uint8_t RecordRegisters = 0x0A;
inline constexpr std::uint8_t WriteFunction = 0x10;

std::uint16_t messageRegister(int message);
modbus::Frame readRequest(int message);
// 26 bytes: function 16 without a byte count, 10 registers announced, 18 record bytes. The
// register follows the record's number.
QByteArray writeRequest(const AlertMessageRecord &record);

} // namespace alertframes
