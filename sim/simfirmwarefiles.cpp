/*
 * Builds test firmware: a deterministic byte pattern and its Intel HEX text, with each record
 * checksummed and extended linear address records added for long images.
 */
#include "simfirmwarefiles.h"

namespace {

constexpr std::uint8_t DataRecord = 0x00;
constexpr std::uint8_t EndRecord = 0x01;
constexpr std::uint8_t LinearAddressRecord = 0x04;

} // namespace

QByteArray sampleFirmwareImage(qsizetype size, std::uint8_t seed)
{
    QByteArray image(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        image[i] = char(0x20 + (i * 7 + i / 251 + seed) % 0xD0);
    return image;
}

QByteArray intelHexRecord(std::uint8_t type, std::uint16_t address, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    std::uint8_t sum = 0;
    for (const char byte : bytes)
        sum = std::uint8_t(sum + std::uint8_t(byte));
    // The checksum is the two's complement of the byte sum, so all bytes of the record add up to 0
    // modulo 256.
    bytes.append(char(-sum));
    return ':' + bytes.toHex().toUpper();
}

QByteArray intelHexOf(const QByteArray &image, int recordSize, const QByteArray &lineEnd)
{
    QByteArray text;
    qsizetype segment = 0;
    for (qsizetype at = 0; at < image.size(); at += recordSize) {
        // At offset 0x10000 the segment becomes 1, and a type-04 record with upper bytes 00 01
        // goes before the data. The data record itself carries only the low 16 bits of the offset.
        if (at >> 16 != segment) {
            segment = at >> 16;
            const QByteArray upper{char(segment >> 8), char(segment & 0xFF)};
            text += intelHexRecord(LinearAddressRecord, 0, upper) + lineEnd;
        }
        text += intelHexRecord(DataRecord, std::uint16_t(at & 0xFFFF), image.mid(at, recordSize)) +
                lineEnd;
    }
    return text + intelHexRecord(EndRecord, 0, {}) + lineEnd;
}
