/*
 * Converts between bytes in the Windows-1252 code page and Qt text, one byte to one UTF-16 unit in
 * each direction. Both directions share the 32-entry table for bytes 80 to 9F, and every other
 * byte maps to the code point with the same number.
 */
#include "windows1252.h"

#include <algorithm>
#include <array>

namespace {

// Bytes 80 to 9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> UpperControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr unsigned char RangeStart = 0x80;
constexpr unsigned char RangeEnd = 0xA0;

} // namespace

QString fromWindows1252(QByteArrayView bytes)
{
    // Each byte yields exactly one UTF-16 unit, so the string is sized once and filled through a
    // raw pointer without being zeroed first.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        *out++ = code >= RangeStart && code < RangeEnd ? QChar(UpperControlRange[code - RangeStart])
                                                       : QChar(code);
    }
    return text;
}

std::optional<QByteArray> toWindows1252(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Code points below 80 and from A0 to FF are their own byte; anything else has to be found
        // in the table.
        if (code < RangeStart || (code >= RangeEnd && code <= 0xFF)) {
            bytes += char(code);
            continue;
        }
        const auto found = std::find(UpperControlRange.begin(), UpperControlRange.end(), code);
        // The first character outside the code page ends the whole conversion with nothing; no
        // partial bytes are returned.
        if (found == UpperControlRange.end())
            return std::nullopt;
        // The table index added to 80 gives the byte: a code found at index 3 becomes byte 83.
        bytes += char(RangeStart + (found - UpperControlRange.begin()));
    }
    return bytes;
}
