#pragma once

#include <QByteArray>
#include <QString>

// The longest program the meter takes.
inline constexpr qsizetype MeterImageLimit = 256 * 1024;

// An Intel HEX file read into the program image it describes. The image starts at address
// 0; data records sit at their addresses, with extended segment and linear addresses
// honoured, and gaps between them are 0xFF.
struct HexFile
{
    QByteArray image;
    // Empty when the file was read; otherwise what is wrong, naming the line where one is
    // to blame ("line 7: its checksum does not match").
    QString error;
    // The line the error is on, from 1; 0 for errors of the whole file.
    int errorLine = 0;

    bool ok() const { return error.isEmpty(); }
};

// Every line is checked: the record mark, hexadecimal digits, byte count and checksum. The
// end record ends the file; a file without one, or without data, is refused.
HexFile readIntelHex(const QByteArray &text, qsizetype limit = MeterImageLimit);

// The image filled up with 0xFF to whole pages.
QByteArray padToPages(const QByteArray &image, int pageSize);
