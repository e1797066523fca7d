#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A settings file in the classic Windows profile format, read and written the way the
// Windows profile functions do, so files made by either side stay interchangeable:
// sections and keys match case-insensitively, values are trimmed and lose one pair of
// enclosing quotes. CR, LF and CR LF all end a line. Text is UTF-8 where it is valid UTF-8
// and Windows-1252 otherwise, as files written on Windows hold it.
//
// A write changes the bytes of one line, or adds lines; every other line is written back
// byte for byte, whatever its encoding and line ending. Each write is stored at once,
// atomically, and the file is readable by its owner only (it holds the WiFi key).
//
// Only a regular file of up to MaxFileSize bytes is read. Anything else reads as empty and is
// never written, so that a mistake in the settings folder cannot hang the program or lose
// data.
class IniFile
{
public:
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    // The default also stands in for a value that is not a decimal integer.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;

    // False when the file could not be read or written; errorString() then tells why.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    // What went wrong last, naming the file. Right after construction it is empty unless the
    // file exists but could not be read.
    QString errorString() const { return m_error; }

private:
    struct Line
    {
        QByteArray text;
        // CR, LF or CR LF; empty on a last line without a line break.
        QByteArray ending;
    };

    bool load();
    // `text` for `line`: in the line's encoding where it has non-ASCII text, else in the
    // file's; UTF-8 where Windows-1252 cannot hold it.
    QByteArray encoded(const QString &text, const QByteArray &line) const;
    // `value` as it goes after the '=' of `line`, quoted where reading would change it.
    QByteArray storedValue(const QString &value, const QByteArray &line) const;
    void insertLine(std::vector<Line> &lines, std::size_t at, QByteArray text) const;

    QString m_path;
    std::vector<Line> m_lines;
    QByteArray m_lineEnding;
    bool m_utf8 = true;
    QString m_error;
};
