/*
 * Turns raw bytes seen on a link into TrafficFrame records for the traffic monitor and formats
 * them as text. decodeModbus reads the RTU header by direction and function and works out the
 * length the frame should have, which with the CRC decides checksumGood. secretBytes uses those
 * fields, and for replies the register of the matching request, to find bytes that fall in the
 * secret registers; make keeps at most StoredBytes of the frame, zeroes those bytes and records
 * them in masked, so hexText prints them as stars. frameLine joins time, direction, link, bytes,
 * checksum verdict, decoded fields and marks with tabs.
 */
#include "trafficframe.h"

#include "modbus.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Set in the function byte of an exception reply.
constexpr std::uint8_t ExceptionFlag = 0x80;
// Modbus unicast addresses run from 1 to 247; decodeModbus refuses 0, the broadcast address, as
// well as anything above.
constexpr std::uint8_t HighestSlave = 247;
constexpr qsizetype ChecksumLength = 2;

bool isReadFunction(std::uint8_t function)
{
    return function == 3 || function == 4;
}

bool isKnownFunction(std::uint8_t function)
{
    // Functions 3 and 4 read registers, 6 writes one register and 16 writes several.
    return isReadFunction(function) || function == 6 || function == 16;
}

std::uint16_t wordAt(QByteArrayView frame, qsizetype index)
{
    return modbus::word(std::uint8_t(frame[index]), std::uint8_t(frame[index + 1]));
}

bool checksumFits(QByteArrayView frame)
{
    return modbus::checkCrc(QByteArray(frame.data(), frame.size()));
}

// The registers whose content never shows: the WiFi key (15 registers), and the telephone
// number inside the recipient record at 3300 (its bytes 2 to 13).
struct SecretRegisters
{
    std::uint8_t slave;
    std::uint16_t first;
    std::uint16_t count;
};
constexpr SecretRegisters secretRegisters[] = {
    {modbus::ControllerSlave, 1910, 15},
    {modbus::ControllerSlave, 3301, 6},
};

// Data bytes [dataStart, dataEnd) of a frame hold registers from `firstRegister` on, two
// bytes each.
void addSecretData(ByteRanges &ranges, std::uint8_t slave, std::uint16_t firstRegister,
                   qsizetype dataStart, qsizetype dataEnd)
{
    for (const SecretRegisters &secret : secretRegisters) {
        if (slave != secret.slave)
            continue;
        // Example: reply data at byte 3 holding registers from 1900 puts key register 1910 at 3 +
        // 2 * 10 = 23, ending at 23 + 30 = 53; the span is clipped to the data, so a frame
        // covering part of a secret masks only that part and one outside it masks nothing.
        const qsizetype from = dataStart + 2 * (qsizetype(secret.first) - qsizetype(firstRegister));
        const qsizetype to = from + 2 * qsizetype(secret.count);
        const qsizetype first = std::max(from, dataStart);
        const qsizetype last = std::min(to, dataEnd);
        if (first < last)
            ranges.emplace_back(first, last - first);
    }
}

QString tr(const char *text)
{
    return QCoreApplication::translate("TrafficMonitor", text);
}

} // namespace

std::optional<ModbusFields> decodeModbus(QByteArrayView frame, TrafficDirection direction)
{
    // Fewer than 4 bytes cannot hold slave, function and CRC, so such a frame is not decoded at
    // all.
    if (frame.size() < 4)
        return std::nullopt;
    ModbusFields fields;
    fields.slave = std::uint8_t(frame[0]);
    fields.function = std::uint8_t(frame[1]);
    const bool exception = fields.function & ExceptionFlag;
    const auto baseFunction = std::uint8_t(fields.function & ~ExceptionFlag);
    if (fields.slave == 0 || fields.slave > HighestSlave || !isKnownFunction(baseFunction))
        return std::nullopt;

    qsizetype expectedLength = 0;
    if (exception) {
        // Only a device answers with an exception, so a sent frame with the flag set is not taken
        // as Modbus.
        if (direction != TrafficDirection::Received)
            return std::nullopt;
        fields.exceptionCode = std::uint8_t(frame[2]);
        // Slave, function, exception code and two CRC bytes.
        expectedLength = 5;
    } else if (direction == TrafficDirection::Received && isReadFunction(fields.function)) {
        fields.byteCount = std::uint8_t(frame[2]);
        fields.count = std::uint16_t(*fields.byteCount / 2);
        expectedLength = 5 + qsizetype(*fields.byteCount);
    } else if (frame.size() >= 6) {
        fields.firstRegister = wordAt(frame, 2);
        if (fields.function == 6) {
            fields.value = wordAt(frame, 4);
            // Slave, function, register, value and CRC; a write-single echo has the same shape.
            expectedLength = 8;
        } else {
            fields.count = wordAt(frame, 4);
            // A read request and a write-multiple reply have the same 8-byte shape.
            expectedLength = 8;
            if (fields.function == 16 && direction == TrafficDirection::Sent) {
                // The standard shape has a byte count of twice the register count before the
                // payload; the devices' shape has the payload straight away, of a length its
                // sender fixes.
                const qsizetype standardLength = 9 + 2 * qsizetype(*fields.count);
                // Example: count 3 gives 9 + 6 = 15 bytes; only that length together with 6 at
                // byte 6 counts as the standard shape.
                if (frame.size() == standardLength &&
                    std::uint8_t(frame[6]) == 2 * std::size_t(*fields.count)) {
                    fields.byteCount = std::uint8_t(frame[6]);
                    expectedLength = standardLength;
                } else {
                    fields.withoutByteCount = true;
                    // Any length is accepted for this shape, so only the CRC decides; frames of 6
                    // or 7 bytes still miss the 8-byte floor and are marked bad.
                    expectedLength = std::max<qsizetype>(frame.size(), 8);
                }
            }
        }
    }
    // A frame whose shape gave no length, or whose size differs from it, is marked bad without
    // checking the CRC.
    fields.checksumGood =
        expectedLength > 0 && frame.size() == expectedLength && checksumFits(frame);
    return fields;
}

ByteRanges secretBytes(QByteArrayView frame, TrafficDirection direction,
                       const std::optional<RequestContext> &request)
{
    ByteRanges ranges;
    const std::optional<ModbusFields> fields = decodeModbus(frame, direction);
    if (!fields)
        return ranges;
    const qsizetype dataEnd = frame.size() - ChecksumLength;
    if (direction == TrafficDirection::Sent && fields->firstRegister) {
        // A write-single value sits at bytes 4 and 5; a write-multiple payload starts at 7 after a
        // byte count, or at 6 without one.
        if (fields->function == 6)
            addSecretData(ranges, fields->slave, *fields->firstRegister, 4, 6);
        else if (fields->function == 16)
            addSecretData(ranges, fields->slave, *fields->firstRegister, fields->byteCount ? 7 : 6,
                          dataEnd);
    } else if (direction == TrafficDirection::Received && fields->byteCount && request &&
               request->slave == fields->slave) {
        // A read reply names no register, so the start comes from the request it answers, and only
        // when the slaves match.
        addSecretData(ranges, fields->slave, request->firstRegister, 3, dataEnd);
    }
    return ranges;
}

TrafficFrame TrafficFrame::make(TrafficLink link, TrafficDirection direction, QByteArrayView raw,
                                const std::optional<RequestContext> &request)
{
    TrafficFrame frame;
    frame.link = link;
    frame.direction = direction;
    frame.length = raw.size();
    frame.modbus = decodeModbus(raw, direction);
    // length keeps the full size, which hexText shows when the stored bytes are cut short.
    frame.bytes = raw.first(std::min(raw.size(), StoredBytes)).toByteArray();
    for (const auto &[first, length] : secretBytes(raw, direction, request)) {
        // Secret ranges are found on the whole frame, then clipped to the stored bytes; a range
        // wholly past them is dropped.
        const qsizetype end = std::min(first + length, frame.bytes.size());
        if (first >= end)
            continue;
        std::fill(frame.bytes.begin() + first, frame.bytes.begin() + end, '\0');
        frame.masked.emplace_back(first, end - first);
    }
    return frame;
}

QString linkName(TrafficLink link)
{
    switch (link) {
    case TrafficLink::MeterPort:
        return tr("meter port");
    case TrafficLink::ControllerUsb:
        return tr("controller USB");
    case TrafficLink::ControllerTcp:
        return tr("controller TCP");
    }
    // Reached only for a value outside the enum's named links.
    return {};
}

QString directionName(TrafficDirection direction)
{
    return direction == TrafficDirection::Sent ? tr("sent") : tr("received");
}

QString hexText(const TrafficFrame &frame)
{
    QStringList bytes;
    bytes.reserve(frame.bytes.size());
    for (qsizetype i = 0; i < frame.bytes.size(); ++i) {
        const bool masked =
            std::any_of(frame.masked.begin(), frame.masked.end(), [i](const auto &range) {
                return i >= range.first && i < range.first + range.second;
            });
        bytes.append(masked ? QStringLiteral("**")
                            : QStringLiteral("%1")
                                  .arg(std::uint8_t(frame.bytes[i]), 2, 16, QLatin1Char('0'))
                                  .toUpper());
    }
    QString text = bytes.join(u' ');
    if (frame.length > frame.bytes.size())
        text += QStringLiteral(" … (%1 bytes)").arg(frame.length);
    return text;
}

QString checksumText(const TrafficFrame &frame)
{
    // Frames that do not decode as Modbus get empty checksum and decoded columns.
    if (!frame.modbus)
        return {};
    return frame.modbus->checksumGood ? tr("good") : tr("bad");
}

QString decodedText(const TrafficFrame &frame)
{
    if (!frame.modbus)
        return {};
    const ModbusFields &fields = *frame.modbus;
    // Parts appear in a fixed order, and each optional field only when present.
    QStringList parts{tr("slave %1").arg(fields.slave), tr("function %1").arg(fields.function)};
    if (fields.exceptionCode)
        parts.append(tr("exception %1").arg(*fields.exceptionCode));
    if (fields.firstRegister)
        parts.append(tr("register %1").arg(*fields.firstRegister));
    if (fields.count)
        parts.append(tr("count %1").arg(*fields.count));
    if (fields.value)
        parts.append(tr("value %1").arg(*fields.value));
    if (fields.byteCount)
        parts.append(tr("byte count %1").arg(*fields.byteCount));
    if (fields.withoutByteCount)
        parts.append(tr("no byte count"));
    return parts.join(QStringLiteral(", "));
}

QString marksText(const TrafficFrame &frame)
{
    QStringList marks;
    if (frame.unanswered)
        marks.append(tr("unanswered"));
    if (frame.timedOut)
        marks.append(tr("timed out"));
    return marks.join(QStringLiteral(", "));
}

QString frameLine(const TrafficFrame &frame)
{
    // Empty parts still leave their tab, so every line has the same columns.
    return QStringList{frame.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                       directionName(frame.direction),
                       linkName(frame.link),
                       hexText(frame),
                       checksumText(frame),
                       decodedText(frame),
                       marksText(frame)}
        .join(u'\t');
}
