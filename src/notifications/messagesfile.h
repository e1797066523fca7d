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

struct Line
{
    // Where the line starts in the file, counting from 1; a quoted line break inside a field
    // makes a line span more than one.
    qsizetype number = 0;
    // The fields, quoting undone; nothing when the line is damaged: it does not have the
    // fields asked for, a quote never closes, or it is not UTF-8.
    std::optional<QStringList> fields;

    friend bool operator==(const Line &, const Line &) = default;
};

// The first `maxLines` lines, each with `fieldCount` fields or damaged. CR, LF and CR LF all
// end a line; a missing byte order mark is accepted. A damaged line does not take the lines
// after it along: reading goes on at the next line break after its start.
QList<Line> decode(QByteArrayView bytes, qsizetype maxLines, qsizetype fieldCount);

} // namespace messagesfile

// One window's access to "messages.conf". A file that was not read whole (damaged lines, too
// large, unreadable) is never overwritten while it holds the only copy of what it held: the
// first write keeps it beside itself, byte for byte, and then replaces it.
class MessagesFile
{
public:
    MessagesFile(QString path, qsizetype maxLines, qsizetype fieldCount);

    const QString &path() const { return m_path; }

    // The file's lines, none when it is missing or could not be read; problem() tells why
    // lines are missing or damaged.
    QList<messagesfile::Line> read();
    // Names the file and what kept it from being read whole; empty after a whole read.
    const QString &problem() const { return m_problem; }
    // Whether the next write first keeps a copy of the file as it is.
    bool keepsCopy() const { return m_keepsCopy; }

    // Replaces the file once every byte is on disk; the old file stays when writing fails.
    // Returns the error's text, naming the file, or nothing on success.
    QString write(const QList<QStringList> &lines);
    // Where the file as it was read was kept; empty until a write kept it.
    const QString &keptCopy() const { return m_keptCopy; }

private:
    QString m_path;
    qsizetype m_maxLines;
    qsizetype m_fieldCount;
    QString m_problem;
    bool m_keepsCopy = false;
    QString m_keptCopy;
};
