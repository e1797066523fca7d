/*
 * Converts one controller alert message between its 18-byte register image and its fields, and
 * builds the read and write requests for it. decode and encode use the same byte offsets, so an
 * encoded record decodes back equal. Going the other way, flag bytes other than 0 or 1 decode as
 * false and re-encode as 0.
 */
#include "alertmessage.h"

#include "recordbytes.h"

namespace {

// Byte positions within the record; Value takes two bytes, 10 and 11, so Bell follows at 12.
enum Offset : std::size_t {
    Number = 0,
    Name = 1,
    Parameter = 8,
    Clause = 9,
    Value = 10,
    Bell = 12,
    Audio = 13,
    Sms = 14,
    Email = 15,
    Frequency = 16,
    SoftVelm = 17,
};

} // namespace

AlertMessageRecord AlertMessageRecord::decode(std::span<const std::uint8_t> bytes)
{
    AlertMessageRecord record;
    record.number = bytes[Number];
    std::copy_n(bytes.begin() + Name, record.name.size(), record.name.begin());
    record.parameter = bytes[Parameter];
    record.clause = bytes[Clause];
    record.value = record::word(bytes, Value);
    record.bell = bytes[Bell] == 1;
    record.audio = bytes[Audio] == 1;
    record.sms = bytes[Sms] == 1;
    record.email = bytes[Email] == 1;
    record.frequency = bytes[Frequency];
    record.softVelm = bytes[SoftVelm] == 1;
    return record;
}

std::array<std::uint8_t, AlertMessageRecord::Length> AlertMessageRecord::encode() const
{
    // All 18 bytes are set below, each bool as 1 or 0.
    std::array<std::uint8_t, Length> bytes{};
    bytes[Number] = number;
    std::copy(name.begin(), name.end(), bytes.begin() + Name);
    bytes[Parameter] = parameter;
    bytes[Clause] = clause;
    record::putWord(bytes, Value, value);
    bytes[Bell] = bell;
    bytes[Audio] = audio;
    bytes[Sms] = sms;
    bytes[Email] = email;
    bytes[Frequency] = frequency;
    bytes[SoftVelm] = softVelm;
    return bytes;
}

namespace alertframes {

std::uint16_t messageRegister(int message)
{
    // Messages lie 20 registers apart: message 1 at 3700, message 2 at 3720, message 20 at 4080.
    return std::uint16_t(3700 + 20 * (message - 1));
}

modbus::Frame readRequest(int message)
{
    return modbus::readRequest(modbus::ControllerSlave, messageRegister(message), RecordRegisters);
}

QByteArray writeRequest(const AlertMessageRecord &record)
{
    // The request announces 10 registers but carries only the 18 encoded bytes.
    const auto bytes = record.encode();
    return modbus::writeMultipleRequest(
        modbus::ControllerSlave, messageRegister(record.number), RecordRegisters,
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

} // namespace alertframes
