#pragma once

#include <cstdint>
#include <QByteArray>

// Firmware files for the tests: images of recognisable bytes and Intel HEX text for them.

// `size` bytes that differ from one position to the next, with no 0x1A or 0xFF in them so
// fill bytes cannot pass for image bytes.
inline QByteArray testImage(qsizetype size, std::uint8_t seed = 1)
{
    QByteArray image(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        image[i] = char(0x20 + (i * 7 + seed) % 0xD0);
    return image;
}

inline QByteArray hexRecord(std::uint8_t type, std::uint16_t address, const QByteArray &data)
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
    bytes.append(char(-sum));
    return ':' + bytes.toHex().toUpper();
}

// `image` from address 0 in records of `recordSize` bytes, then the end record.
inline QByteArray hexFileOf(const QByteArray &image, int recordSize,
                            const QByteArray &lineEnd = "\r\n")
{
    QByteArray text;
    for (qsizetype at = 0; at < image.size(); at += recordSize)
        text += hexRecord(0x00, std::uint16_t(at), image.mid(at, recordSize)) + lineEnd;
    return text + ":00000001FF" + lineEnd;
}
