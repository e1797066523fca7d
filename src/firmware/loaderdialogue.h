#pragma once

#include <cstdint>
#include <functional>
#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcFirmware)

// What an upload asks of its port next: write these bytes, then wait, then hand back what
// arrived meanwhile.
struct LoaderStep
{
    QByteArray write;
    std::uint32_t waitMs = 0;
    // A wait for the loader's answer ends as soon as this holds for the bytes that arrived
    // during it; without it the wait is a pause that lasts its whole time.
    std::function<bool(const QByteArray &arrived)> answered = {};
};

// The text with its "\r\n" and lone "\r" line breaks made plain "\n".
QString withPlainLineBreaks(QString text);

// The firmware window's text area as the uploads write to it: whole lines, text appended to
// the last line, and line breaks inside a text ("\r\n" or a lone "\r") kept as line breaks.
class MemoText
{
public:
    void clear() { m_lines.clear(); }
    void setText(const QString &text);
    void addLine(const QString &line);
    // Appends to the last line.
    void append(const QString &text);
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

private:
    QStringList m_lines;
};

struct UploadProgress
{
    int minimum = 0;
    int maximum = 0;
    int value = 0;

    bool operator==(const UploadProgress &) const = default;
};

// One upload as a dialogue with a device's loader: it takes the bytes that arrived and says
// what to write and how long to wait, and keeps the text and progress the window shows. It
// knows no port and no clock.
class LoaderDialogue
{
public:
    virtual ~LoaderDialogue() = default;

    virtual LoaderStep start() = 0;
    // The next step, given the bytes that arrived during the last step's wait and how long
    // that wait lasted (a wait for an answer may end early).
    LoaderStep next(const QByteArray &received, std::uint32_t waitedMs = 0);
    // Ends the upload as failed, for a reason outside the dialogue (the port was lost).
    virtual void abandon(const QString &reason) = 0;

    // Once finished, the last step's bytes are still to be written, with no wait after them.
    bool finished() const { return m_finished; }
    bool succeeded() const { return m_succeeded; }
    const MemoText &memo() const { return m_memo; }
    const UploadProgress &progress() const { return m_progress; }

protected:
    virtual LoaderStep proceed() = 0;

    std::uint32_t waitedMs() const { return m_waitedMs; }

    // Takes everything that arrived since the loader's bytes were last taken, as a read of
    // the port at this point would. Steps that do not read leave the bytes waiting.
    QByteArray takeReceived() { return std::exchange(m_unread, {}); }
    void finish(bool succeeded)
    {
        m_finished = true;
        m_succeeded = succeeded;
    }

    MemoText m_memo;
    UploadProgress m_progress;

private:
    QByteArray m_unread;
    std::uint32_t m_waitedMs = 0;
    bool m_finished = false;
    bool m_succeeded = false;
};
