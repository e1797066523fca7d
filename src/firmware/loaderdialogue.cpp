/*
 * Implements MemoText's line handling and the entry of LoaderDialogue::next, and defines the
 * lcFirmware logging category.
 */
#include "loaderdialogue.h"

Q_LOGGING_CATEGORY(lcFirmware, "corvalen.firmware", QtInfoMsg)

namespace {

QStringList splitLines(const QString &text)
{
    return withPlainLineBreaks(text).split(QLatin1Char('\n'));
}

} // namespace

// "\r\n" must be replaced before a lone '\r'; otherwise each CRLF would turn into two line breaks.
QString withPlainLineBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void MemoText::setText(const QString &text)
{
    m_lines = splitLines(text);
}

void MemoText::addLine(const QString &line)
{
    m_lines += splitLines(line);
}

// Example: lines ["a"] with "b\r\nc" appended become ["ab", "c"]. An empty memo first gets one
// empty line to append to.
void MemoText::append(const QString &text)
{
    if (m_lines.isEmpty())
        m_lines.append(QString());
    QStringList added = splitLines(text);
    m_lines.last() += added.takeFirst();
    m_lines += added;
}

// Bytes pile up in m_unread until a step calls takeReceived, so steps that do not read leave them
// for a later step.
LoaderStep LoaderDialogue::next(const QByteArray &received, std::uint32_t waitedMs)
{
    m_unread += received;
    m_waitedMs = waitedMs;
    return proceed();
}
