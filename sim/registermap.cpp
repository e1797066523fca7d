/*
 * Answers Modbus requests addressed to one simulated slave, using three tables that are filled
 * before any request arrives. Readable ranges produce their bytes on demand, block writes are
 * matched by their exact first register and count, and single writes are matched by a register
 * range. reply() dispatches on the function byte. Each handler either builds the normal reply or
 * returns a five-byte exception frame, and every frame ends in a freshly set CRC. The static
 * helpers encode words, scaled fixed-point values and floats, high byte first.
 */
#include "registermap.h"

#include "modbus.h"

#include <bit>
#include <cmath>

namespace {

enum ExceptionCode : std::uint8_t {
    IllegalFunction = 1,
    IllegalDataAddress = 2,
    IllegalDataValue = 3,
};

std::uint8_t byteAt(const QByteArray &frame, qsizetype index)
{
    // The cast to unsigned keeps bytes of 0x80 and above from sign-extending when they are
    // combined into words.
    return std::uint8_t(frame[index]);
}

std::uint16_t wordAt(const QByteArray &frame, qsizetype index)
{
    return modbus::word(byteAt(frame, index), byteAt(frame, index + 1));
}

QByteArray withCrc(QByteArray frame)
{
    // Two zero bytes reserve room at the end of the frame for the CRC, which modbus::setCrc then
    // fills in.
    frame.append(2, '\0');
    modbus::setCrc(frame);
    return frame;
}

QByteArray exceptionReply(const QByteArray &request, ExceptionCode code)
{
    QByteArray frame;
    frame.append(request[0]);
    // Setting the top bit of the function code marks the reply as an exception; for example,
    // function 3 becomes 0x83.
    frame.append(char(byteAt(request, 1) | 0x80));
    frame.append(char(code));
    return withCrc(frame);
}

} // namespace

void RegisterMap::addReadable(std::uint16_t first, std::uint16_t count, Reader read)
{
    m_readables.push_back({first, count, std::move(read)});
}

void RegisterMap::addBlockWrite(std::uint16_t first, std::uint16_t count, int payloadLength,
                                BlockWriter write)
{
    m_blocks.push_back({first, count, payloadLength, std::move(write)});
}

void RegisterMap::addSingleWrites(std::uint16_t first, std::uint16_t last, SingleWriter write)
{
    m_singles.push_back({first, last, std::move(write)});
}

void RegisterMap::addStoredBlock(std::uint16_t first, std::uint16_t count, int payloadLength,
                                 QByteArray *storage)
{
    // Reads return the whole storage each time. The range's 2 × count bytes must therefore be no
    // more than the storage length, or read() returns fewer bytes than were asked for.
    addReadable(first, count, [storage] { return *storage; });
    addBlockWrite(first, count, payloadLength, [storage](const QByteArray &payload) {
        // Only the first payload.size() bytes are replaced. For example, an 18-byte payload
        // written to a 20-byte record leaves bytes 18 and 19 unchanged.
        storage->replace(0, payload.size(), payload);
        return true;
    });
}

std::optional<int> RegisterMap::blockPayloadLength(std::uint16_t first, std::uint16_t count) const
{
    for (const Block &block : m_blocks) {
        // Only an exact match on both first and count is accepted. If two blocks match, the one
        // added first wins.
        if (block.first == first && block.count == count)
            return block.payloadLength;
    }
    return std::nullopt;
}

std::optional<QByteArray> RegisterMap::read(std::uint16_t first, std::uint16_t count) const
{
    for (const Readable &range : m_readables) {
        // The sums are computed as int, so a range near 65535 cannot wrap. For example, with a
        // range at 3500 of count 10, a read of 3502 count 3 passes the check and returns mid(4,
        // 6).
        if (first >= range.first && first + count <= range.first + range.count)
            return range.read().mid(2 * (first - range.first), 2 * count);
    }
    return std::nullopt;
}

QByteArray RegisterMap::reply(const QByteArray &request)
{
    switch (byteAt(request, 1)) {
    case 3:
        return readReply(request);
    case 6:
        return singleWriteReply(request);
    case 16:
        return blockWriteReply(request);
    default:
        return exceptionReply(request, IllegalFunction);
    }
}

QByteArray RegisterMap::readReply(const QByteArray &request) const
{
    const std::uint16_t count = wordAt(request, 4);
    // The 125-register limit keeps the byte count, 2 × 125 = 250, inside the single byte appended
    // below.
    if (count == 0 || count > 125)
        return exceptionReply(request, IllegalDataValue);
    const std::optional<QByteArray> data = read(wordAt(request, 2), count);
    if (!data)
        return exceptionReply(request, IllegalDataAddress);
    // The reply is laid out as the slave address, the function code, the byte count, the data and
    // then the CRC.
    QByteArray frame = request.first(2);
    frame.append(char(2 * count));
    frame.append(*data);
    return withCrc(frame);
}

QByteArray RegisterMap::singleWriteReply(const QByteArray &request)
{
    const std::uint16_t reg = wordAt(request, 2);
    for (const Singles &singles : m_singles) {
        // Single-write ranges include both ends, and the first range that contains the register
        // handles it.
        if (reg < singles.first || reg > singles.last)
            continue;
        if (!singles.write(reg, wordAt(request, 4)))
            return exceptionReply(request, IllegalDataValue);
        // On success the reply is the first eight bytes of the request as received, which are the
        // address, the function, the register, the value and the request's own CRC.
        return request.first(8);
    }
    return exceptionReply(request, IllegalDataAddress);
}

QByteArray RegisterMap::blockWriteReply(const QByteArray &request)
{
    const std::uint16_t first = wordAt(request, 2);
    const std::uint16_t count = wordAt(request, 4);
    for (const Block &block : m_blocks) {
        if (block.first != first || block.count != count)
            continue;
        // The payload is the block's stated number of bytes taken from offset 6. The register
        // count in the request is never used to work out this length.
        if (!block.write(request.mid(6, block.payloadLength)))
            return exceptionReply(request, IllegalDataValue);
        // The acknowledgement repeats the address, the function, the first register and the count,
        // followed by a new CRC.
        return withCrc(request.first(6));
    }
    return exceptionReply(request, IllegalDataAddress);
}

void RegisterMap::appendWord(QByteArray &bytes, std::uint16_t value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

std::uint16_t RegisterMap::fixedPoint(double value, int scale)
{
    // Converting the rounded long to uint16 wraps modulo 65536. For example, 7.8 × 100 gives 780,
    // and −1.5 × 10 gives −15, which becomes 65521 (0xFFF1).
    return std::uint16_t(std::lround(value * scale));
}

void RegisterMap::appendFloat(QByteArray &bytes, float value)
{
    // For example, 1.0f has the bit pattern 0x3F800000, which is appended as the bytes 3F 80 00
    // 00.
    const auto pattern = std::bit_cast<std::uint32_t>(value);
    appendWord(bytes, std::uint16_t(pattern >> 16));
    appendWord(bytes, std::uint16_t(pattern & 0xFFFF));
}
