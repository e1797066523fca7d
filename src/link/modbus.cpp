/*
 * Builds and checks Modbus RTU frames. The checksum covers all but the last two bytes, and the
 * request builders fill those two bytes through appendCrc. scanReplies walks received bytes with
 * replyLength, testing the checksum at each position whose header fits. It reports the newest
 * whole reply and the first position where a reply may still be arriving.
 */
#include "modbus.h"

namespace modbus {

// These compile-time checks pin a few entries of the generated tables, so a change to the table
// generator breaks the build.
static_assert(CrcHiTable[1] == 0xC1 && CrcHiTable[3] == 0x40 && CrcLoTable[255] == 0x40);

std::uint16_t ModbusCRC16(std::span<const std::uint8_t> frame, std::size_t length)
{
    // `length` counts the two checksum bytes, so clamping it to size + 2 keeps the length − 2
    // bytes read inside the span.
    return ModbusCRC16(frame.data(), std::min(length, frame.size() + 2));
}

std::uint16_t ModbusCRC16(const QByteArray &frame, std::size_t length)
{
    return ModbusCRC16(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                       std::min(length, std::size_t(frame.size()) + 2));
}

void appendCrc(std::span<std::uint8_t> frame)
{
    // A frame shorter than two bytes has no room for a checksum and is left as it is.
    if (frame.size() < 2)
        return;
    const std::uint16_t crc = ModbusCRC16(frame.data(), frame.size());
    // The high byte of the swapped result goes first on the wire, as the header describes.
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
    // This compares in the same byte order appendCrc writes, so a frame built by appendCrc passes.
    return frame[n - 2] == (crc >> 8) && frame[n - 1] == (crc & 0xFF);
}

namespace {
std::span<const std::uint8_t> asBytes(QByteArrayView bytes)
{
    return std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                     std::size_t(bytes.size()));
}
} // namespace

bool checkCrc(const QByteArray &frame)
{
    return checkCrc(asBytes(frame));
}

qsizetype replyLength(QByteArrayView head)
{
    constexpr std::uint8_t HighestSlave = 247;
    constexpr std::uint8_t ExceptionFlag = 0x80;
    if (head.isEmpty())
        return 0;
    const auto slave = std::uint8_t(head[0]);
    // This byte cannot start a reply, so -1 tells the scan to move on from it.
    if (slave == 0 || slave > HighestSlave)
        return -1;
    if (head.size() < 2)
        return 0;
    const auto function = std::uint8_t(head[1]);
    switch (function) {
    case 3:
        // A read reply with byte count 4 is slave, function and count, then 4 data bytes and 2
        // checksum bytes: 9 bytes.
        return head.size() < 3 ? 0 : 5 + qsizetype(std::uint8_t(head[2]));
    case 6:
    case 16:
        return 8;
    case ExceptionFlag | 3:
    case ExceptionFlag | 6:
    case ExceptionFlag | 16:
        return 5;
    default:
        return -1;
    }
}

ReplyScan scanReplies(QByteArrayView bytes, qsizetype longest, qsizetype wantedLength)
{
    ReplyScan scan;
    // Nothing is pending until a position is found that could begin an unfinished reply.
    scan.pendingFrom = bytes.size();
    qsizetype start = 0;
    while (start < bytes.size()) {
        const QByteArrayView rest = bytes.sliced(start);
        const qsizetype length = replyLength(rest);
        // An unknown length (0) always fits. A known length must not exceed `longest`, and must
        // equal `wantedLength` when one is given.
        const bool fits = length == 0 || (length > 0 && length <= longest &&
                                          (wantedLength == 0 || length == wantedLength));
        if (fits && (length == 0 || length > rest.size())) {
            // The header is too short to tell, or the reply is not all in yet, so this position
            // may be a reply still arriving. The earliest such position is kept.
            scan.pendingFrom = std::min(scan.pendingFrom, start);
        } else if (fits && checkCrc(asBytes(rest.first(length)))) {
            scan.start = start;
            scan.length = length;
            // A later whole reply replaces earlier ones and clears any pending position before it.
            // For example, noise byte 0xFF followed by an 8-byte echo gives start 1, length 8,
            // pendingFrom 9.
            scan.pendingFrom = bytes.size();
            start += length;
            continue;
        }
        // A failed or unfitting position advances one byte, not its told length, so a reply
        // starting inside it is still found.
        ++start;
    }
    return scan;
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
    // The frame is 6 header bytes (slave, function, register, count), then the payload, then 2
    // checksum bytes.
    frame.reserve(6 + payload.size() + 2);
    frame.append(char(slave));
    frame.append(char(16));
    frame.append(char(firstRegister >> 8));
    frame.append(char(firstRegister & 0xFF));
    frame.append(char(count >> 8));
    frame.append(char(count & 0xFF));
    frame.append(payload);
    // Two placeholder bytes give the frame its final length; setCrc overwrites them with the
    // checksum.
    frame.append(2, '\0');
    setCrc(frame);
    return frame;
}

QByteArray toByteArray(const Frame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
}

} // namespace modbus
