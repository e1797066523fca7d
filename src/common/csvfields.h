#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

// Fields of the semicolon-separated exports: numbers always with a decimal point, time stamps
// in the user's formats.

// `value` with `decimals` digits after a point, rounded half away from zero on its shortest
// decimal form, so 0.15 gives "0.2" even though the double lies just below it.
QByteArray fixedPoint(double value, int decimals);

// The locale's short date, a blank and its long time without the time zone; only the date when
// the time is midnight.
QString historyTimeText(const QDateTime &dateTime, const QLocale &locale);
