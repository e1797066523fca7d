#pragma once

#include <cstdint>
#include <QByteArray>

// Firmware files to try the uploads with: images of recognisable bytes and Intel HEX text.

// `size` bytes that differ from one position to the next, with no 0x1A or 0xFF in them, so
// fill bytes cannot pass for image bytes.
QByteArray sampleFirmwareImage(qsizetype size, std::uint8_t seed = 1);

// One record line, with its checksum, without a line end.
QByteArray intelHexRecord(std::uint8_t type, std::uint16_t address, const QByteArray &data);

// `image` from address 0 in data records of `recordSize` bytes, then the end record. Images
// beyond 64 KB get extended linear address records.
QByteArray intelHexOf(const QByteArray &image, int recordSize = 16,
                      const QByteArray &lineEnd = "\r\n");
