/*
 * Parses Intel HEX text into a flat program image, and pads an image to whole pages. decodeLine
 * turns one line into checked record bytes: it checks the mark, the digits, the length and the
 * checksum. readIntelHex walks the lines in order and keeps the current base address from extended
 * address records. It places data records into an image whose gaps are 0xFF, and a parallel flag
 * per byte lets it refuse overlaps. Every problem goes through the refuse lambda, which clears the
 * image, so a returned HexFile holds either an image or an error. Reading stops at the first end
 * record.
 */
#include "intelhex.h"

#include <QList>
#include <vector>

namespace {

// The record type is the fourth decoded byte of each record; any value not listed here makes
// readIntelHex refuse the file.
enum RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

// Byte count, two address bytes, record type and checksum.
constexpr qsizetype RecordOverhead = 5;

// Returns the value of one hexadecimal digit in either case; -1 marks a non-digit, which every
// caller treats as an error.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The record's bytes, or the reason the line holds none.
struct DecodedLine
{
    QByteArray bytes;
    QString problem;
};

// Decodes the digits after ':' two at a time, then checks that there are at least RecordOverhead
// bytes, that byte 0 matches the number of data bytes, and that all bytes, checksum included, sum
// to 0 modulo 256. Example: ":00000001FF" gives 00 00 00 01 FF, with count 0 and size 5, and the
// sum 0x100 wraps to 0, so it passes.
DecodedLine decodeLine(const QByteArray &line)
{
    if (!line.startsWith(':'))
        return {{}, QStringLiteral("it does not start with ':'")};
    const QByteArrayView digits = QByteArrayView(line).sliced(1);
    QByteArray bytes;
    bytes.reserve(digits.size() / 2);
    // i + 1 < size stops before a trailing odd digit; that digit is examined after the loop, so a
    // bad character there is reported ahead of the odd count.
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0)
            return {{}, QStringLiteral("it holds a character that is not a hexadecimal digit")};
        bytes.append(char(high << 4 | low));
    }
    if (digits.size() % 2 != 0) {
        if (hexDigit(digits.back()) < 0)
            return {{}, QStringLiteral("it holds a character that is not a hexadecimal digit")};
        return {{}, QStringLiteral("it has an odd number of digits")};
    }
    if (bytes.size() < RecordOverhead)
        return {{}, QStringLiteral("it is too short for a record")};
    // The count is read as unsigned, so byte counts above 127 stay positive; a count of 16 needs
    // exactly 21 bytes.
    const int count = std::uint8_t(bytes[0]);
    if (bytes.size() != count + RecordOverhead) {
        return {{},
                QStringLiteral("its byte count says %1 data bytes but it holds %2")
                    .arg(count)
                    .arg(bytes.size() - RecordOverhead)};
    }
    // The 8-bit sum wraps on overflow, so only the low byte of the total is compared.
    std::uint8_t sum = 0;
    for (const char byte : bytes)
        sum = std::uint8_t(sum + std::uint8_t(byte));
    if (sum != 0)
        return {{}, QStringLiteral("its checksum does not match")};
    return {bytes, {}};
}

} // namespace

HexFile readIntelHex(const QByteArray &text, qsizetype limit)
{
    HexFile file;
    const auto refuse = [&file](int line, const QString &problem) {
        file.image.clear();
        file.errorLine = line;
        file.error = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(problem) : problem;
        return file;
    };
    // Whitespace-only text counts as empty as well.
    if (text.trimmed().isEmpty())
        return refuse(0, QStringLiteral("the file is empty"));

    QByteArray image;
    // Holds one flag per image byte, grown together with image. A byte that two records both write
    // is refused, even when their data agree.
    std::vector<bool> written;
    std::uint32_t base = 0;
    bool ended = false;
    bool anyData = false;
    // Only '\n' splits lines, and trimmed() removes the '\r' of CRLF files. Blank lines still
    // count toward the reported line numbers.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size() && !ended; ++i) {
        const int lineNumber = int(i + 1);
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const DecodedLine decoded = decodeLine(line);
        if (!decoded.problem.isEmpty())
            return refuse(lineNumber, decoded.problem);
        const QByteArray &bytes = decoded.bytes;
        const qsizetype count = std::uint8_t(bytes[0]);
        // The 16-bit offset is read big-endian from bytes 1 and 2.
        const std::uint32_t address = std::uint8_t(bytes[1]) << 8 | std::uint8_t(bytes[2]);
        // Data start at byte 4. decodeLine already made the size exactly count + 5, so the slice
        // always fits.
        const QByteArrayView data = QByteArrayView(bytes).sliced(4, count);

        switch (std::uint8_t(bytes[3])) {
        case Data: {
            // Example: after an extended linear address record of 0x0001 the base is 0x10000, so a
            // 16-byte record at offset 0x0010 covers 0x10010 to 0x1001F. That needs a limit of at
            // least 0x10020, which the default 256 KB meets.
            const qsizetype start = qsizetype(base) + address;
            if (start + count > limit) {
                return refuse(lineNumber,
                              QStringLiteral("its data lie past %1 KB").arg(limit / 1024));
            }
            if (start + count > image.size()) {
                // image and written grow together so that they cover the same range; new image
                // bytes are 0xFF.
                image.resize(start + count, char(0xFF));
                written.resize(std::size_t(start + count), false);
            }
            for (qsizetype k = 0; k < count; ++k) {
                if (written[std::size_t(start + k)])
                    return refuse(lineNumber,
                                  QStringLiteral("its data overlap those of an earlier line"));
                written[std::size_t(start + k)] = true;
                image[start + k] = data[k];
            }
            // A data record with count 0 is accepted, but it does not count as data.
            anyData = anyData || count > 0;
            break;
        }
        case EndOfFile:
            ended = true;
            break;
        case ExtendedSegmentAddress:
        case ExtendedLinearAddress: {
            if (count != 2)
                return refuse(lineNumber, QStringLiteral("an address record holds 2 bytes"));
            const std::uint32_t value = std::uint8_t(data[0]) << 8 | std::uint8_t(data[1]);
            // A segment address is multiplied by 16 and a linear address by 65536, so both 0x1000
            // segment and 0x0001 linear give a base of 0x10000.
            base = bytes[3] == ExtendedSegmentAddress ? value << 4 : value << 16;
            break;
        }
        case StartSegmentAddress:
        case StartLinearAddress:
            // Where the program starts is the meter's business.
            break;
        default:
            return refuse(lineNumber, QStringLiteral("it has the unknown record type %1")
                                          .arg(std::uint8_t(bytes[3]), 2, 16, QLatin1Char('0')));
        }
    }
    // A file without an end record is refused even when its data look complete.
    if (!ended)
        return refuse(0, QStringLiteral("the file has no end record, so it may be cut short"));
    if (!anyData)
        return refuse(0, QStringLiteral("the file holds no data records"));
    file.image = image;
    return file;
}

// Rounds the size up to a whole number of pages. Example: 300 bytes with pageSize 128 gives (300 +
// 127) / 128 = 3 pages, so the result is 384 bytes. An empty image stays empty.
QByteArray padToPages(const QByteArray &image, int pageSize)
{
    const qsizetype pages = (image.size() + pageSize - 1) / pageSize;
    QByteArray padded = image;
    padded.resize(pages * pageSize, char(0xFF));
    return padded;
}
