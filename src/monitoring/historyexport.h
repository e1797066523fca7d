#pragma once

#include "csvfields.h"
#include "history.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

// The history as a semicolon-separated file: a header line and one line per point, oldest
// first. Numbers always use a decimal point; the time stamps follow `locale`.
QByteArray historyCsv(const History &history, const QLocale &locale);

// Replaces the file at `path` only once it is completely written; on failure the earlier file
// stays and `errorText`, when given, names the file by its whole path and tells why.
bool saveHistoryCsv(const QString &path, const History &history, const QLocale &locale,
                    QString *errorText);
