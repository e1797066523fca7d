#include "modbus.h"

namespace modbus {

static_assert(CrcHiTable[1] == 0xC1 && CrcHiTable[3] == 0x40 && CrcLoTable[255] == 0x40);

std::uint16_t ModbusCRC16(std::span<const std::uint8_t> frame, std::size_t length)
{
    return ModbusCRC16(frame.data(), std::min(length, frame.size() + 2));
}

std::uint16_t ModbusCRC16(const QByteArray &frame, std::size_t length)
{
    return ModbusCRC16(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                       std::min(length, std::size_t(frame.size()) + 2));
}

void appendCrc(std::span<std::uint8_t> frame)
{
    if (frame.size() < 2)
        return;
    const std::uint16_t crc = ModbusCRC16(frame.data(), frame.size());
    frame[frame.size() - 2] = std::uint8_t(crc >> 8);
    frame[frame.size() - 1] = std::uint8_t(crc & 0xFF);
}

void setCrc(QByteArray &frame)
{
    appendCrc(std::span(reinterpret_cast<std::uint8_t *>(frame.data()), std::size_t(frame.size())));
}

bool checkCrc(std::span<const std::uint8_t> frame)
{
    const std::size_t n = frame.size();
    if (n < 2)
        return false;
    const std::uint16_t crc = ModbusCRC16(frame.data(), n);
    return frame[n - 2] == (crc >> 8) && frame[n - 1] == (crc & 0xFF);
}

bool checkCrc(const QByteArray &frame)
{
    return checkCrc(std::span(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                              std::size_t(frame.size())));
}

Frame readRequest(std::uint8_t slave, std::uint16_t firstRegister, std::uint16_t count)
{
    Frame frame = {slave,
                   3,
                   std::uint8_t(firstRegister >> 8),
                   std::uint8_t(firstRegister),
                   std::uint8_t(count >> 8),
                   std::uint8_t(count)};
    appendCrc(frame);
    return frame;
}

Frame writeSingleRequest(std::uint8_t slave, std::uint16_t reg, std::uint16_t value)
{
    Frame frame = {slave,
                   6,
                   std::uint8_t(reg >> 8),
                   std::uint8_t(reg),
                   std::uint8_t(value >> 8),
                   std::uint8_t(value)};
    appendCrc(frame);
    return frame;
}

QByteArray writeMultipleRequest(std::uint8_t slave, std::uint16_t firstRegister,
                                std::uint16_t count, const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(6 + payload.size() + 2);
    frame.append(char(slave));
    frame.append(char(16));
    frame.append(char(firstRegister >> 8));
    frame.append(char(firstRegister & 0xFF));
    frame.append(char(count >> 8));
    frame.append(char(count & 0xFF));
    frame.append(payload);
    frame.append(2, '\0');
    setCrc(frame);
    return frame;
}

QByteArray toByteArray(const Frame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
}

} // namespace modbus
