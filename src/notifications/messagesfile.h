#pragma once

#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// The comma-separated copy of the alert table, "messages.conf": UTF-8 with a byte order
// mark, one line per table row (the header first), every line ending in CR LF. A field is
// quoted, with its quotes doubled, when it is empty or holds a comma, a quote or a line
// break, and written bare otherwise.
namespace messagesfile {

inline constexpr QLatin1StringView FileName{"messages.conf"};

QString field(const QString &text);
QByteArray encode(const QList<QStringList> &lines);

// The first `maxLines` lines, quoting undone; a missing byte order mark and bare LF line
// ends are accepted. Nothing when the text is empty or a quoted field never closes.
std::optional<QList<QStringList>> decode(QByteArrayView bytes, qsizetype maxLines);

struct ReadResult
{
    std::optional<QList<QStringList>> lines;
    // Why the file could not be used, naming it; empty when it does not exist.
    QString problem;
};
// Only a regular file no larger than any table the program writes is read.
ReadResult read(const QString &path, qsizetype maxLines);
// Replaces the file once every byte is on disk; the old file stays when writing fails.
// Returns the error's text, naming the file, or nothing on success.
QString write(const QString &path, const QList<QStringList> &lines);

} // namespace messagesfile
