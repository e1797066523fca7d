#pragma once

// What every benchmark prints: a row per figure with its goal, ending in "ok" or "MISSED".

#include <QString>
#include <QTextStream>

#include <algorithm>
#include <vector>

// Standard output, shared by a benchmark's rows and its notes so that they keep their order.
inline QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// A figure whose goal is an upper bound.
inline void report(const QString &what, double value, const char *unit, double goal)
{
    out() << QStringLiteral("%1: %2 %3 (goal: at most %4 %3) %5\n")
                 .arg(what)
                 .arg(value, 0, 'f', 3)
                 .arg(QLatin1StringView(unit))
                 .arg(goal)
                 .arg(value <= goal ? QStringLiteral("ok") : QStringLiteral("MISSED"))
          << Qt::flush;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
