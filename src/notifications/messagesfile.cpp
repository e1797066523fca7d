#include "messagesfile.h"

#include "safefile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>

#include <utility>

namespace messagesfile {

namespace {

constexpr QByteArrayView ByteOrderMark{"\xEF\xBB\xBF"};

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Where the line break that ends the line at `from` ends: CR LF counts as one break.
qsizetype afterLineBreak(QByteArrayView bytes, qsizetype from)
{
    while (from < bytes.size() && !isLineBreak(bytes[from]))
        ++from;
    if (from < bytes.size())
        from += bytes.sliced(from).startsWith("\r\n") ? 2 : 1;
    return from;
}

qsizetype lineBreaksIn(QByteArrayView bytes)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && !bytes.sliced(i).startsWith("\r\n")))
            ++count;
    }
    return count;
}

struct Record
{
    QList<QByteArray> fields;
    // Just past the record's line break, or the end of the text.
    qsizetype end = 0;
    bool closed = true;
};

// The record starting at `from`: its fields up to the first line break outside quotes.
Record readRecord(QByteArrayView bytes, qsizetype from)
{
    Record record;
    QByteArray value;
    bool inQuotes = false;
    qsizetype i = from;
    while (i < bytes.size()) {
        const char c = bytes[i++];
        if (inQuotes) {
            if (c != '"') {
                value += c;
            } else if (i < bytes.size() && bytes[i] == '"') {
                value += c;
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            record.fields.append(std::exchange(value, {}));
        } else if (isLineBreak(c)) {
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n')
                ++i;
            break;
        } else {
            value += c;
        }
    }
    record.fields.append(value);
    record.end = i;
    record.closed = !inQuotes;
    return record;
}

std::optional<QStringList> fieldsOf(const Record &record, qsizetype fieldCount)
{
    if (!record.closed || record.fields.size() != fieldCount)
        return std::nullopt;
    QStringList fields;
    for (const QByteArray &bytes : record.fields) {
        if (!QByteArrayView(bytes).isValidUtf8())
            return std::nullopt;
        // QString::fromUtf8 drops a byte order mark at the start of a field; it is the user's
        // text here, and goes back as it came.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        fields.append(utf8.decode(bytes));
    }
    return fields;
}

} // namespace

QString field(const QString &text)
{
    const bool quoted = text.isEmpty() || text.contains(u',') || text.contains(u'"') ||
                        text.contains(u'\n') || text.contains(u'\r');
    if (!quoted)
        return text;
    QString escaped = text;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QByteArray encode(const QList<QStringList> &lines)
{
    QString text;
    for (const QStringList &line : lines) {
        QStringList fields;
        for (const QString &value : line)
            fields.append(field(value));
        text += fields.join(u',') + QStringLiteral("\r\n");
    }
    return ByteOrderMark.toByteArray() + text.toUtf8();
}

QList<Line> decode(QByteArrayView bytes, qsizetype maxLines, qsizetype fieldCount)
{
    if (bytes.startsWith(ByteOrderMark))
        bytes = bytes.sliced(ByteOrderMark.size());
    QList<Line> lines;
    qsizetype lineNumber = 1;
    qsizetype at = 0;
    while (at < bytes.size() && lines.size() < maxLines) {
        const Record record = readRecord(bytes, at);
        Line line{lineNumber, fieldsOf(record, fieldCount)};
        // A damaged line may have opened a quote that swallowed good lines after it.
        const qsizetype next = line.fields ? record.end : afterLineBreak(bytes, at);
        lineNumber += lineBreaksIn(bytes.sliced(at, next - at));
        at = next;
        lines.append(std::move(line));
    }
    return lines;
}

} // namespace messagesfile

namespace {

// Far above 21 lines of the longest texts a user types, far below what would stall opening.
constexpr qint64 MaxFileSize = 1024 * 1024;

QString damagedLinesProblem(const QString &path, const QList<messagesfile::Line> &lines)
{
    QStringList numbers;
    for (const messagesfile::Line &line : lines) {
        if (!line.fields)
            numbers.append(QString::number(line.number));
    }
    if (numbers.isEmpty())
        return {};
    return QCoreApplication::translate("MessagesFile", "Damaged lines in %1: %2")
        .arg(path, numbers.join(QStringLiteral(", ")));
}

} // namespace

MessagesFile::MessagesFile(QString path, qsizetype maxLines, qsizetype fieldCount)
    : m_path(std::move(path))
    , m_maxLines(maxLines)
    , m_fieldCount(fieldCount)
{}

QList<messagesfile::Line> MessagesFile::read()
{
    m_problem.clear();
    m_keepsCopy = false;
    if (!QFileInfo::exists(m_path))
        return {};
    QString error;
    const auto bytes = readRegularFile(m_path, MaxFileSize, &error);
    if (!bytes) {
        m_problem = error;
        // Something other than a regular file is never written, so it needs no copy.
        m_keepsCopy = QFileInfo(m_path).isFile();
        return {};
    }
    QList<messagesfile::Line> lines = messagesfile::decode(*bytes, m_maxLines, m_fieldCount);
    if (lines.isEmpty()) {
        m_problem = QCoreApplication::translate("MessagesFile", "%1 is empty").arg(m_path);
        return {};
    }
    m_problem = damagedLinesProblem(m_path, lines);
    m_keepsCopy = !m_problem.isEmpty();
    return lines;
}

QString MessagesFile::write(const QList<QStringList> &lines)
{
    QString error;
    // A file removed since it was read has nothing left to keep.
    if (m_keepsCopy && QFileInfo(m_path).isFile()) {
        const std::optional<QString> copy = keepDamagedCopy(m_path, &error);
        if (!copy) {
            return QCoreApplication::translate(
                       "MessagesFile", "%1 was not read whole, and no copy of it could be kept. %2")
                .arg(m_path, error);
        }
        m_keptCopy = *copy;
        m_keepsCopy = false;
    }
    if (!replaceFile(m_path, messagesfile::encode(lines), &error))
        return error;
    // From now on the file holds what this table wrote.
    m_keepsCopy = false;
    return {};
}
