#pragma once

#include <QString>
#include <QStringList>

// A settings file in the classic Windows profile format, read and written the way the
// Windows profile functions do, so files made by either side stay interchangeable:
// sections and keys match case-insensitively, values are trimmed, every line the program
// does not change (comments, order, spelling, line endings) is kept as it was.
//
// Each write is stored at once, atomically, and the file is readable by its owner only
// (it holds the WiFi key).
class IniFile
{
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    // The default also stands in for a value that is not a decimal integer.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;

    // False when the file could not be written; errorString() then tells why.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    QString errorString() const { return m_error; }

private:
    bool load();
    bool save(const QStringList &lines);

    QString m_path;
    QStringList m_lines;
    QString m_lineEnding;
    bool m_endsWithLineEnding = true;
    QString m_error;
};
