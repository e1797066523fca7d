#pragma once

#include "history.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

// The history as a semicolon-separated file: a header line and one line per point, oldest
// first. Numbers always use a decimal point; the time stamps follow `locale`.
QByteArray historyCsv(const History &history, const QLocale &locale);

// `value` with `decimals` digits after a point, rounded half away from zero on its shortest
// decimal form, so 0.15 gives "0.2" even though the double lies just below it.
QByteArray fixedPoint(double value, int decimals);

// The locale's short date, a blank and its long time without the time zone; only the date when
// the time is midnight.
QString historyTimeText(const QDateTime &dateTime, const QLocale &locale);

// Replaces the file at `path` only once it is completely written; on failure the earlier file
// stays and `errorText`, when given, names the file and tells why.
bool saveHistoryCsv(const QString &path, const History &history, const QLocale &locale,
                    QString *errorText);
