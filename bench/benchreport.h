#pragma once

// What every benchmark prints: a row per figure with its goal, ending in "ok", "MISSED" or,
// when the work measured did not happen (an image not received, a device that gave no values,
// a command that did not end), "FAILED". bench/run ends unsuccessfully on any row but "ok".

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

enum class Verdict { Ok, Missed, Failed };

// Whether a figure met its goal, if its work happened at all.
inline Verdict verdict(bool happened, bool met)
{
    return !happened ? Verdict::Failed : met ? Verdict::Ok : Verdict::Missed;
}

inline void row(const QString &figure, const QString &measured, const QString &goal,
                Verdict verdict)
{
    static constexpr const char *words[] = {"ok", "MISSED", "FAILED"};
    out() << figure << ": " << measured << " (goal: " << goal << ") "
          << words[static_cast<int>(verdict)] << Qt::endl;
}

inline void row(const QString &figure, const QString &measured, const QString &goal, bool met)
{
    row(figure, measured, goal, verdict(true, met));
}

// A line below a row that says how the figure came about.
inline void note(const QString &text)
{
    out() << "  " << text << Qt::endl;
}

// A figure whose goal is an upper bound; FAILED unless its work `happened`.
inline void report(const QString &what, double value, const char *unit, double goal,
                   bool happened = true)
{
    const QLatin1StringView unitText(unit);
    row(what, QStringLiteral("%1 %2").arg(value, 0, 'f', 3).arg(unitText),
        QStringLiteral("at most %1 %2").arg(goal).arg(unitText), verdict(happened, value <= goal));
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The median of `samples` against an upper bound, with the fastest and the slowest below it;
// FAILED without samples or unless their work `happened`.
inline void reportMedian(const QString &what, std::vector<double> samples, const char *unit,
                         double goal, int decimals, bool happened = true)
{
    std::sort(samples.begin(), samples.end());
    report(QStringLiteral("%1, median of %2").arg(what).arg(samples.size()), median(samples), unit,
           goal, happened && !samples.empty());
    if (samples.empty())
        return;
    const QLatin1StringView unitText(unit);
    note(QStringLiteral("fastest %1 %3, slowest %2 %3")
             .arg(samples.front(), 0, 'f', decimals)
             .arg(samples.back(), 0, 'f', decimals)
             .arg(unitText));
}
