#pragma once

#include <optional>
#include <QLocale>
#include <QString>
#include <QTime>

// Times of day as the user reads and types them.

// The locale's long time format without its time zone: programmes and device clocks hold
// local wall-clock times, so "14:05:00 UTC" would mislead.
QString longTimeFormat(const QLocale &locale = QLocale());

QString formatLongTime(QTime time, const QLocale &locale = QLocale());

// Reads a time typed in the long or the short format of the locale, or as hours and
// minutes with optional seconds ("7:30", "07:30:15"); nothing when the text is no time.
std::optional<QTime> parseTime(const QString &text, const QLocale &locale = QLocale());
