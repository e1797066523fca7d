/*
 * Converts a meter output's programme between MeterOutput fields and its 16-byte record. It also
 * builds the read and write requests that carry that record. Decoding and encoding use the same
 * byte offsets: number, day, two 2-byte times, parameter, state, then three words.
 */
#include "meteroutput.h"

#include "recordbytes.h"

#include <algorithm>

namespace {

constexpr std::uint16_t FirstOutputRegister = 222;
constexpr std::uint16_t OutputRegisterStride = 20;
constexpr std::uint16_t OutputRegisterCount = 8;
constexpr std::uint8_t StateOn = 1;

} // namespace

MeterOutput MeterOutput::decode(std::span<const std::uint8_t> bytes)
{
    // The times sit at offsets 2 and 4, each taking two bytes.
    const record::ClockTime from = record::time(bytes, 2);
    const record::ClockTime to = record::time(bytes, 4);
    MeterOutput output;
    output.Number = bytes[0];
    output.Day = bytes[1];
    output.FromHour = from.hour;
    output.FromMinute = from.minute;
    output.ToHour = to.hour;
    output.ToMinute = to.minute;
    output.Parameter = bytes[6];
    // Only 0 is changed: it becomes StateOn, and every other state is kept as read.
    output.State = std::max(bytes[7], StateOn);
    output.Value = record::word(bytes, 8);
    output.OnD = record::word(bytes, 10);
    output.OffD = record::word(bytes, 12);
    return output;
}

std::array<std::uint8_t, MeterOutput::Size> MeterOutput::encode() const
{
    // The array is value-initialised, so bytes 14 and 15, which no field fills, go out as 0.
    std::array<std::uint8_t, Size> bytes{};
    bytes[0] = Number;
    bytes[1] = Day;
    record::putTime(bytes, 2, {FromHour, FromMinute});
    record::putTime(bytes, 4, {ToHour, ToMinute});
    bytes[6] = Parameter;
    bytes[7] = State;
    record::putWord(bytes, 8, Value);
    record::putWord(bytes, 10, OnD);
    record::putWord(bytes, 12, OffD);
    return bytes;
}

std::uint16_t meterOutputRegister(int n)
{
    // Example: n = 3 gives 222 + 20 × 2 = 262.
    return std::uint16_t(FirstOutputRegister + OutputRegisterStride * (n - 1));
}

modbus::Frame meterOutputReadRequest(std::uint8_t slave, int n)
{
    // The read request is taken from a prebuilt frame table at position n - 1, with its slave
    // address replaced.
    return modbus::frames::withSlave(modbus::frames::MeterOutputRecord.at(std::size_t(n - 1)),
                                     slave);
}

QByteArray meterOutputWriteRequest(std::uint8_t slave, int n, const MeterOutput &output)
{
    const std::array<std::uint8_t, MeterOutput::Size> bytes = output.encode();
    // The 16 encoded bytes fill the 8 registers starting at this output's first register.
    return modbus::writeMultipleRequest(
        slave, meterOutputRegister(n), OutputRegisterCount,
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}
