#include "inifile.h"

#include "safefile.h"
#include "windows1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

#ifdef Q_OS_WIN
constexpr QByteArrayView NewFileLineEnding{"\r\n"};
#else
constexpr QByteArrayView NewFileLineEnding{"\n"};
#endif

constexpr QByteArrayView Utf8ByteOrderMark{"\xEF\xBB\xBF"};

std::optional<QString> fromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodeText(QByteArrayView bytes)
{
    if (std::optional<QString> text = fromUtf8(bytes))
        return *std::move(text);
    return fromWindows1252(bytes);
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

bool holdsLineBreak(QStringView text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// A UTF-8 byte order mark stays in the first line, so that a rewrite keeps it, and is
// skipped whenever the line is interpreted.
QByteArrayView contentOf(const QByteArray &line)
{
    QByteArrayView view(line);
    if (view.startsWith(Utf8ByteOrderMark))
        view = view.sliced(Utf8ByteOrderMark.size());
    return view.trimmed();
}

std::optional<QByteArrayView> sectionName(QByteArrayView content)
{
    if (!content.startsWith('['))
        return std::nullopt;
    const qsizetype close = content.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return content.sliced(1, close - 1).trimmed();
}

bool isComment(QByteArrayView content)
{
    return content.startsWith(';');
}

std::optional<QByteArrayView> keyName(QByteArrayView content)
{
    const qsizetype equals = content.indexOf('=');
    if (equals <= 0 || isComment(content))
        return std::nullopt;
    const QByteArrayView key = content.first(equals).trimmed();
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

bool sameName(QByteArrayView name, const QString &wanted)
{
    return decodeText(name).compare(wanted, Qt::CaseInsensitive) == 0;
}

// The value of a key line as the Windows profile functions return it.
QByteArrayView valueOf(QByteArrayView line)
{
    QByteArrayView value = line.sliced(line.indexOf('=') + 1).trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value;
}

// Where the value of a key line starts: after the '=' and the blanks behind it, which a
// rewrite keeps.
qsizetype valueStart(const QByteArray &line)
{
    qsizetype start = line.indexOf('=') + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    return start;
}

struct Location
{
    qsizetype keyLine = -1;
    // The line after which a new key of the section goes: its last key (or other content)
    // line, else its header; -1 when the section is missing.
    qsizetype sectionEnd = -1;
};

// Only the first section of a name counts, and in it only the first line of a key.
template<typename Lines>
Location locate(const Lines &lines, const QString &section, const QString &key)
{
    Location location;
    const auto count = qsizetype(lines.size());
    qsizetype index = 0;
    for (; index < count; ++index) {
        const auto name = sectionName(contentOf(lines[index].text));
        if (name && sameName(*name, section))
            break;
    }
    if (index == count)
        return location;

    location.sectionEnd = index;
    for (++index; index < count; ++index) {
        const QByteArrayView content = contentOf(lines[index].text);
        if (sectionName(content))
            break;
        if (content.isEmpty() || isComment(content))
            continue;
        location.sectionEnd = index;
        const auto name = keyName(content);
        if (name && sameName(*name, key)) {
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
    return decodeText(valueOf(m_lines[std::size_t(location.keyLine)].text));
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    bool ok = false;
    const int value = readString(section, key, QString()).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // A line break would end the line early and let the rest pass for keys of its own.
    if (holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(value)) {
        m_error =
            QCoreApplication::translate("IniFile", "Cannot write %1: %2")
                .arg(m_path,
                     QCoreApplication::translate("IniFile", "a setting cannot hold a line break"));
        return false;
    }
    // Edit the file as it is now, not as it was when this object was made.
    if (!load())
        return false;

    std::vector<Line> lines = m_lines;
    const Location location = locate(lines, section, key);
    if (location.keyLine >= 0) {
        QByteArray &text = lines[std::size_t(location.keyLine)].text;
        text = text.first(valueStart(text)) + storedValue(value, text);
    } else {
        const QByteArray keyLine = encoded(key, {}) + '=' + storedValue(value, {});
        if (location.sectionEnd >= 0) {
            insertLine(lines, std::size_t(location.sectionEnd + 1), keyLine);
        } else {
            if (!lines.empty() && !contentOf(lines.back().text).isEmpty())
                insertLine(lines, lines.size(), {});
            insertLine(lines, lines.size(), '[' + encoded(section, {}) + ']');
            insertLine(lines, lines.size(), keyLine);
        }
    }

    QByteArray bytes;
    for (const Line &line : lines)
        bytes += line.text + line.ending;
    // A folder that cannot be made shows up as the write error.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!replaceFile(m_path, bytes, &m_error, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    m_lines = std::move(lines);
    return true;
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::load()
{
    m_lines.clear();
    m_lineEnding = NewFileLineEnding.toByteArray();
    m_utf8 = true;
    m_error.clear();

    const std::optional<QByteArray> bytes = readRegularFile(m_path, MaxFileSize, &m_error);
    if (!bytes)
        return false;
    m_utf8 = fromUtf8(*bytes).has_value();

    qsizetype start = 0;
    while (start < bytes->size()) {
        qsizetype end = start;
        while (end < bytes->size() && bytes->at(end) != '\r' && bytes->at(end) != '\n')
            ++end;
        qsizetype next = end;
        if (next < bytes->size())
            next += bytes->sliced(next).startsWith("\r\n") ? 2 : 1;
        m_lines.push_back({bytes->sliced(start, end - start), bytes->sliced(end, next - end)});
        start = next;
    }
    if (!m_lines.empty() && !m_lines.front().ending.isEmpty())
        m_lineEnding = m_lines.front().ending;
    return true;
}

QByteArray IniFile::encoded(const QString &text, const QByteArray &line) const
{
    const bool utf8 = isAscii(line) ? m_utf8 : fromUtf8(line).has_value();
    if (!utf8) {
        if (std::optional<QByteArray> bytes = toWindows1252(text))
            return *std::move(bytes);
    }
    return text.toUtf8();
}

QByteArray IniFile::storedValue(const QString &value, const QByteArray &line) const
{
    const QByteArray bytes = encoded(value, line);
    // Quotes around it keep blanks at its ends and quotes of its own when it is read back,
    // by the Windows profile functions as well.
    if (valueOf('=' + bytes) != bytes)
        return '"' + bytes + '"';
    return bytes;
}

void IniFile::insertLine(std::vector<Line> &lines, std::size_t at, QByteArray text) const
{
    Line line{std::move(text), m_lineEnding};
    // A file that ended without a line break still does.
    if (at == lines.size() && at > 0 && lines.back().ending.isEmpty())
        std::swap(lines.back().ending, line.ending);
    lines.insert(lines.begin() + qsizetype(at), std::move(line));
}
