#pragma once

#include <optional>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QTimeZone>

// Times of day as the user reads and types them.

// The locale's long time format without its time zone: programmes and device clocks hold
// local wall-clock times, so "14:05:00 UTC" would mislead.
QString longTimeFormat(const QLocale &locale = QLocale());

QString formatLongTime(QTime time, const QLocale &locale = QLocale());

// Reads a time typed in the long or the short format of the locale, or as hours and
// minutes with optional seconds ("7:30", "07:30:15"); nothing when the text is no time.
std::optional<QTime> parseTime(const QString &text, const QLocale &locale = QLocale());

// The offset of `zone` from UTC at `utcMs` (milliseconds since the epoch), and until when it
// holds: the zone's next transition, but at most a minute, so that a change of the system's
// zone shows within a minute.
struct LocalOffset
{
    int seconds = 0;
    qint64 untilMs = 0;
};
LocalOffset localOffsetAt(const QTimeZone &zone, qint64 utcMs);

// The local time now, for the times polling takes several times a second.
// QDateTime::currentDateTime() asks the C library, which reads the time-zone file again on
// each call; this looks the offset up only when the last one ran out (see localOffsetAt).
// The result carries its offset from UTC rather than "local time", so using it later looks
// nothing up either.
QDateTime currentLocalDateTime();
