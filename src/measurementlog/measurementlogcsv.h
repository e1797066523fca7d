#pragma once

#include "measurementlog.h"

#include <QByteArray>
#include <QLocale>

#include <span>
#include <vector>

// The chart's columns as a semicolon-separated file, laid out like the history export: a header
// line, then one line per column time with each quantity's minimum, mean and maximum, every
// field followed by a semicolon. A quantity with no value in a column leaves its fields empty.
QByteArray measurementLogCsv(std::span<const std::size_t> quantities,
                             const std::vector<std::vector<LogBucket>> &buckets,
                             const QLocale &locale);
