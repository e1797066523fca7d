#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <QByteArray>
#include <QByteArrayView>
#include <span>

// Modbus RTU checksum and the frame shapes the program sends.
//
// The checksum routine returns the standard CRC-16/MODBUS value with its two bytes swapped:
// the high byte of the result is the byte that goes first on the wire.
namespace modbus {

using Frame = std::array<std::uint8_t, 8>;

inline constexpr std::uint8_t MeterSlave = 2;
inline constexpr std::uint8_t ControllerSlave = 3;

namespace detail {
constexpr std::uint16_t reflectedCrcStep(std::uint16_t value)
{
    for (int bit = 0; bit < 8; ++bit)
        value = (value & 1) ? std::uint16_t((value >> 1) ^ 0xA001) : std::uint16_t(value >> 1);
    return value;
}

constexpr std::array<std::uint8_t, 256> makeTable(bool highByte)
{
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const std::uint16_t value = reflectedCrcStep(std::uint16_t(i));
        table[std::size_t(i)] = highByte ? std::uint8_t(value >> 8) : std::uint8_t(value & 0xFF);
    }
    return table;
}
} // namespace detail

// The two lookup tables of the table-driven CRC (named as in the Modbus serial line guide:
// CrcHiTable holds the low byte of each step value, CrcLoTable the high byte).
inline constexpr std::array<std::uint8_t, 256> CrcHiTable = detail::makeTable(false);
inline constexpr std::array<std::uint8_t, 256> CrcLoTable = detail::makeTable(true);

// `length` is the length of the whole frame including its two checksum bytes; only the first
// length - 2 bytes are read. For length <= 2 the result is 0xFFFF.
constexpr std::uint16_t ModbusCRC16(const std::uint8_t *frame, std::size_t length)
{
    std::uint8_t hi = 0xFF;
    std::uint8_t lo = 0xFF;
    for (std::size_t i = 0; i + 2 < length; ++i) {
        const std::uint8_t index = hi ^ frame[i];
        hi = lo ^ CrcHiTable[index];
        lo = CrcLoTable[index];
    }
    return std::uint16_t(hi << 8 | lo);
}

std::uint16_t ModbusCRC16(std::span<const std::uint8_t> frame, std::size_t length);
std::uint16_t ModbusCRC16(const QByteArray &frame, std::size_t length);

// Stores the checksum in the last two bytes of `frame` (its whole length).
void appendCrc(std::span<std::uint8_t> frame);
void setCrc(QByteArray &frame);

// True when the last two bytes of the n-byte frame are its checksum.
bool checkCrc(std::span<const std::uint8_t> frame);
bool checkCrc(const QByteArray &frame);

// The length of the reply that starts with `head`, told by its slave address, function code
// and byte count: 5 + count for a read, 8 for a write, 5 for an exception reply. 0 while
// `head` is too short to tell; -1 when no reply of the program's functions starts here.
qsizetype replyLength(QByteArrayView head);

// Where replies lie in received bytes.
struct ReplyScan
{
    // The newest whole reply with a good checksum; length 0 when there is none.
    qsizetype start = 0;
    qsizetype length = 0;
    // The bytes from here on may begin a reply that is still arriving; those before it, up
    // to the end of the newest reply, cannot.
    qsizetype pendingFrom = 0;
};

// Scans `bytes` for replies no longer than `longest`, and of exactly `wantedLength` bytes when
// one is given. Each position whose header fits is tested once, over the length the header
// tells, so noise before a reply is skipped and a frame is never cut to suit its checksum.
ReplyScan scanReplies(QByteArrayView bytes, qsizetype longest, qsizetype wantedLength = 0);

// Request builders. Function 16 carries no byte-count byte: the payload follows the register
// count directly, and its length is fixed by the caller, not derived from the count.
Frame readRequest(std::uint8_t slave, std::uint16_t firstRegister, std::uint16_t count);
Frame writeSingleRequest(std::uint8_t slave, std::uint16_t reg, std::uint16_t value);
QByteArray writeMultipleRequest(std::uint8_t slave, std::uint16_t firstRegister,
                                std::uint16_t count, const QByteArray &payload);

QByteArray toByteArray(const Frame &frame);

// Fixed frames of the main window. Templates have slave byte 0 and carry the checksum for
// slave 2; withSlave() puts the slave address in a working copy.
namespace frames {
inline constexpr Frame MeasurementBlock = {0x00, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E};
inline constexpr Frame Temperature = {0x00, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26};
inline constexpr Frame SaltDensity = {0x00, 0x03, 0x00, 0x67, 0x00, 0x02, 0x75, 0xE7};
inline constexpr Frame PH = {0x00, 0x03, 0x00, 0x6B, 0x00, 0x01, 0xF5, 0xE5};
inline constexpr Frame Redox = {0x00, 0x03, 0x00, 0x6D, 0x00, 0x01, 0x15, 0xE4};
inline constexpr Frame MeterOutputStates = {0x00, 0x03, 0x00, 0xD0, 0x00, 0x06, 0xC4, 0x02};
inline constexpr std::array<Frame, 6> MeterOutputRecord = {{
    {0x00, 0x03, 0x00, 0xDE, 0x00, 0x08, 0x24, 0x05},
    {0x00, 0x03, 0x00, 0xF2, 0x00, 0x08, 0xE5, 0xCC},
    {0x00, 0x03, 0x01, 0x06, 0x00, 0x08, 0xA5, 0xC2},
    {0x00, 0x03, 0x01, 0x1A, 0x00, 0x08, 0x64, 0x04},
    {0x00, 0x03, 0x01, 0x2E, 0x00, 0x08, 0x25, 0xCA},
    {0x00, 0x03, 0x01, 0x42, 0x00, 0x08, 0xE5, 0xD7},
}};
inline constexpr Frame ControllerReset = {0x03, 0x06, 0x03, 0xE7, 0x00, 0x99, 0xF8, 0x31};
inline constexpr Frame DisconnectNotice = {0x03, 0x06, 0x0B, 0xB0, 0x11, 0x11, 0x47, 0xB7};

constexpr Frame withSlave(Frame frame, std::uint8_t slave)
{
    frame[0] = slave;
    return frame;
}
} // namespace frames

// Big-endian register helpers for replies (register values travel high byte first).
constexpr std::uint16_t word(std::uint8_t high, std::uint8_t low)
{
    return std::uint16_t(high << 8 | low);
}

} // namespace modbus
