/*
 * Packs one controller output record to and from its byte layout and builds the Modbus frame that
 * writes it. decode reads the stored 20-byte layout but uses only its first 18 bytes, and encode
 * produces just those 18, which outputWriteFrame sends.
 */
#include "controlleroutput.h"

ControllerOutputRecord ControllerOutputRecord::decode(std::span<const std::uint8_t> bytes)
{
    ControllerOutputRecord r;
    // The span is not checked, so it must hold at least 18 bytes; fetchOutputs passes 20-byte
    // slices.
    r.output = bytes[0];
    r.day = bytes[1];
    r.from = record::time(bytes, 2);
    r.to = record::time(bytes, 4);
    r.parameter = bytes[6];
    r.state = bytes[7];
    r.value = record::word(bytes, 8);
    r.onD = record::word(bytes, 10);
    r.offD = record::word(bytes, 12);
    r.brightnessTime = bytes[14];
    r.dimmerTime = bytes[15];
    r.brightness = bytes[16];
    r.dimmer = bytes[17];
    return r;
}

std::array<std::uint8_t, ControllerOutputRecord::WrittenLength>
ControllerOutputRecord::encode() const
{
    // Value-initialised, so any byte that is not set stays 0.
    std::array<std::uint8_t, WrittenLength> bytes{};
    bytes[0] = output;
    bytes[1] = day;
    record::putTime(bytes, 2, from);
    record::putTime(bytes, 4, to);
    bytes[6] = parameter;
    bytes[7] = state;
    record::putWord(bytes, 8, value);
    record::putWord(bytes, 10, onD);
    record::putWord(bytes, 12, offD);
    bytes[14] = brightnessTime;
    bytes[15] = dimmerTime;
    bytes[16] = brightness;
    bytes[17] = dimmer;
    return bytes;
}

namespace controller {

namespace {

constexpr std::uint16_t FirstWriteRegister = 3500;
constexpr std::uint16_t WriteRegisterStep = 20;
constexpr std::uint16_t AnnouncedRegisters = 10;

} // namespace

QByteArray outputWriteFrame(const ControllerOutputRecord &record)
{
    const auto bytes = record.encode();
    // Each output owns a 20-register slot counted from output 7: output 9 goes to 3500 + 20 × 2 =
    // 3540.
    const auto reg =
        std::uint16_t(FirstWriteRegister +
                      WriteRegisterStep * (record.output - ControllerOutputRecord::FirstOutput));
    // The 18 data bytes go out with 10 registers announced, as the header describes.
    return modbus::writeMultipleRequest(
        modbus::ControllerSlave, reg, AnnouncedRegisters,
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

} // namespace controller
