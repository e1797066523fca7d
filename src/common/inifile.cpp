#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <optional>

namespace {

#ifdef Q_OS_WIN
constexpr QLatin1StringView NewFileLineEnding{"\r\n"};
#else
constexpr QLatin1StringView NewFileLineEnding{"\n"};
#endif

// A UTF-8 byte order mark stays in the first line, so that a rewrite keeps it, and is
// skipped whenever the line is interpreted.
QStringView contentOf(const QString &line)
{
    QStringView view(line);
    if (view.startsWith(QChar(0xFEFF)))
        view = view.mid(1);
    return view.trimmed();
}

std::optional<QStringView> sectionName(QStringView content)
{
    if (!content.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = content.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return content.mid(1, close - 1).trimmed();
}

bool isComment(QStringView content)
{
    return content.startsWith(u';');
}

std::optional<QStringView> keyName(QStringView content)
{
    const qsizetype equals = content.indexOf(u'=');
    if (equals <= 0 || isComment(content))
        return std::nullopt;
    const QStringView key = content.left(equals).trimmed();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

struct Location
{
    qsizetype keyLine = -1;
    // The line after which a new key of the section goes: its last key (or other content)
    // line, else its header; -1 when the section is missing.
    qsizetype sectionEnd = -1;
};

// Only the first section of a name counts, and in it only the first line of a key.
Location locate(const QStringList &lines, const QString &section, const QString &key)
{
    Location location;
    qsizetype index = 0;
    for (; index < lines.size(); ++index) {
        const auto name = sectionName(contentOf(lines[index]));
        if (name && name->compare(section, Qt::CaseInsensitive) == 0)
            break;
    }
    if (index == lines.size())
        return location;

    location.sectionEnd = index;
    for (++index; index < lines.size(); ++index) {
        const QStringView content = contentOf(lines[index]);
        if (sectionName(content))
            break;
        if (content.isEmpty() || isComment(content))
            continue;
        location.sectionEnd = index;
        const auto name = keyName(content);
        if (name && name->compare(key, Qt::CaseInsensitive) == 0) {
            location.keyLine = index;
            break;
        }
    }
    return location;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
    load();
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    const Location location = locate(m_lines, section, key);
    if (location.keyLine < 0)
        return defaultValue;
    const QString &line = m_lines[location.keyLine];
    return line.mid(line.indexOf(u'=') + 1).trimmed();
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    bool ok = false;
    const int value = readString(section, key, QString()).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Edit the file as it is now, not as it was when this object was made.
    if (!load())
        return false;

    QStringList lines = m_lines;
    const Location location = locate(lines, section, key);
    if (location.keyLine >= 0) {
        // Keep the key as spelled in the file and the gap between '=' and the value.
        QString &line = lines[location.keyLine];
        const qsizetype equals = line.indexOf(u'=');
        qsizetype valueStart = equals + 1;
        while (valueStart < line.size() && line[valueStart].isSpace())
            ++valueStart;
        line = line.left(valueStart) + value;
    } else if (location.sectionEnd >= 0) {
        lines.insert(location.sectionEnd + 1, key + u'=' + value);
    } else {
        if (!lines.isEmpty() && !contentOf(lines.last()).isEmpty())
            lines.append(QString());
        lines.append(u'[' + section + u']');
        lines.append(key + u'=' + value);
    }

    if (!save(lines))
        return false;
    m_lines = lines;
    return true;
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::load()
{
    m_lines.clear();
    m_lineEnding = NewFileLineEnding;
    m_endsWithLineEnding = true;

    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(file.readAll());
    if (text.isEmpty())
        return true;

    const qsizetype firstBreak = text.indexOf(u'\n');
    const bool crlf = firstBreak > 0 && text[firstBreak - 1] == u'\r';
    if (firstBreak >= 0)
        m_lineEnding = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");

    m_lines = text.split(u'\n');
    m_endsWithLineEnding = m_lines.last().isEmpty();
    if (m_endsWithLineEnding)
        m_lines.removeLast();
    if (crlf) {
        for (QString &line : m_lines) {
            if (line.endsWith(u'\r'))
                line.chop(1);
        }
    }
    return true;
}

bool IniFile::save(const QStringList &lines)
{
    QString text = lines.join(m_lineEnding);
    if (m_endsWithLineEnding)
        text += m_lineEnding;

    // A folder that cannot be made shows up as the open error below.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    // Owner-only before any byte is written: the file holds the WiFi key.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text.toUtf8()) < 0 || !file.commit()) {
        m_error = file.errorString();
        return false;
    }
    return true;
}
