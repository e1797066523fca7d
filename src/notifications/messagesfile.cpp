#include "messagesfile.h"

#include "safefile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>

namespace messagesfile {

namespace {

// Far above 21 lines of the longest texts a user types, far below what would stall opening.
constexpr qint64 MaxFileSize = 1024 * 1024;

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
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

std::optional<QList<QStringList>> decode(QByteArrayView bytes, qsizetype maxLines)
{
    // The decoder skips a leading byte order mark.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (text.isEmpty())
        return std::nullopt;

    QList<QStringList> lines;
    QStringList fields;
    QString value;
    bool inQuotes = false;
    // A last line without its line break still counts, even when it is only "".
    bool lineStarted = false;
    qsizetype i = 0;
    const auto endLine = [&] {
        fields.append(value);
        value.clear();
        lines.append(fields);
        fields.clear();
        lineStarted = false;
    };
    while (i < text.size() && lines.size() < maxLines) {
        const QChar c = text[i++];
        lineStarted = true;
        if (inQuotes) {
            if (c != u'"') {
                value += c;
            } else if (i < text.size() && text[i] == u'"') {
                value += c;
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == u',') {
            fields.append(value);
            value.clear();
        } else if (c == u'\r' && i < text.size() && text[i] == u'\n') {
            ++i;
            endLine();
        } else if (c == u'\n') {
            endLine();
        } else {
            value += c;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (lineStarted)
        endLine();
    return lines;
}

ReadResult read(const QString &path, qsizetype maxLines)
{
    if (!QFileInfo::exists(path))
        return {};
    QString error;
    const auto bytes = readRegularFile(path, MaxFileSize, &error);
    if (!bytes)
        return {std::nullopt, error};
    auto lines = decode(*bytes, maxLines);
    if (!lines) {
        return {std::nullopt,
                QCoreApplication::translate("MessagesFile", "%1 is empty or malformed").arg(path)};
    }
    return {std::move(lines), QString()};
}

QString write(const QString &path, const QList<QStringList> &lines)
{
    QString error;
    return replaceFile(path, encode(lines), &error) ? QString() : error;
}

} // namespace messagesfile
