#pragma once

#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

// One frame as the traffic monitor keeps it, and what its bytes say as Modbus.

enum class TrafficLink : std::uint8_t {
    MeterPort,     // the meter's serial port
    ControllerUsb, // the controller's USB serial port
    ControllerTcp, // the controller's TCP link
};

enum class TrafficDirection : std::uint8_t { Sent, Received };

// The fields a Modbus frame carries, as far as its shape has them.
struct ModbusFields
{
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::optional<std::uint16_t> firstRegister;
    // Registers read or written.
    std::optional<std::uint16_t> count;
    // The value of a single-register write.
    std::optional<std::uint16_t> value;
    std::optional<std::uint8_t> byteCount;
    std::optional<std::uint8_t> exceptionCode;
    // A function-16 request with its payload straight after the register count, as the
    // devices take it.
    bool withoutByteCount = false;
    // The frame has the length its header tells and ends in its checksum.
    bool checksumGood = false;

    friend bool operator==(const ModbusFields &, const ModbusFields &) = default;
};

// Reads `frame` as a Modbus request (sent) or reply (received) of the functions the program
// uses: read 3 and 4, write single 6, write multiple 16 with or without a byte count, and
// exception replies. Nothing when the header is no such frame.
std::optional<ModbusFields> decodeModbus(QByteArrayView frame, TrafficDirection direction);

// The register a reply's data begin at, known from the request it answers.
struct RequestContext
{
    std::uint8_t slave = 0;
    std::uint16_t firstRegister = 0;
};

// Byte ranges [first, first + length) of a frame.
using ByteRanges = std::vector<std::pair<qsizetype, qsizetype>>;

// The bytes of `frame` that hold the WiFi key or a recipient's telephone number: payloads of
// writes to those registers, and the data of a read reply whose request (`request`) asked
// for them.
ByteRanges secretBytes(QByteArrayView frame, TrafficDirection direction,
                       const std::optional<RequestContext> &request);

struct TrafficFrame
{
    std::uint64_t sequence = 0;
    QDateTime time;
    TrafficDirection direction = TrafficDirection::Sent;
    TrafficLink link = TrafficLink::MeterPort;
    // The first StoredBytes bytes, with secret bytes zeroed; `length` is the frame's own.
    QByteArray bytes;
    qsizetype length = 0;
    ByteRanges masked;
    std::optional<ModbusFields> modbus;
    // A request after which nothing came back on its link.
    bool unanswered = false;
    // The exchange gave up waiting for this request's reply.
    bool timedOut = false;

    static constexpr qsizetype StoredBytes = 256;

    // Keeps a masked copy of `raw` and decodes it (decoding sees the raw bytes, so the
    // checksum is judged on what travelled).
    static TrafficFrame make(TrafficLink link, TrafficDirection direction, QByteArrayView raw,
                             const std::optional<RequestContext> &request);
};

QString linkName(TrafficLink link);
QString directionName(TrafficDirection direction);
// Hex bytes separated by spaces; masked bytes show as "**", a cut frame ends in "… (N bytes)".
QString hexText(const TrafficFrame &frame);
// "good", "bad", or empty for frames that are not Modbus.
QString checksumText(const TrafficFrame &frame);
// "slave 3, function 16, register 1910, count 15, no byte count", and so on.
QString decodedText(const TrafficFrame &frame);
QString marksText(const TrafficFrame &frame);
// One line of a saved file or a copy: time, direction, link, bytes, checksum, decoding,
// marks, tab-separated.
QString frameLine(const TrafficFrame &frame);
