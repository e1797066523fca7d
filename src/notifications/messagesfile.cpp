#include "messagesfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace messagesfile {

namespace {

// Far above 21 lines of the longest texts a user types, far below what would stall opening.
constexpr qint64 MaxFileSize = 1 << 20;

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
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    if (file.size() > MaxFileSize)
        return {std::nullopt, QStringLiteral("the file is too large")};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    auto lines = decode(bytes, maxLines);
    if (!lines)
        return {std::nullopt, QStringLiteral("the file is empty or malformed")};
    return {std::move(lines), QString()};
}

QString write(const QString &path, const QList<QStringList> &lines)
{
    QSaveFile file(path);
    const QByteArray bytes = encode(lines);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return QString();
}

} // namespace messagesfile
