/*
 * Converts times of day to and from text in the locale's formats with the time-zone fields
 * stripped, and gives the current local time from a cached UTC offset. parseTime tries the long
 * format, the short format and two fixed hour patterns in turn, and takes the first valid result.
 * currentLocalDateTime keeps one offset per thread and asks localOffsetAt for a new one once it
 * expires.
 */
#include "timetext.h"

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 OffsetRecheckMs = 60'000;

// Drops the time-zone fields ('t' outside quoted literals) and the spaces they leave.
QString withoutTimeZone(const QString &format)
{
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        // Each quote toggles literal text, so a 't' between quotes survives, and the quotes
        // themselves are kept.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result.append(c);
    }
    // The gap a removed 't' leaves collapses: "h:mm:ss AP t" becomes "h:mm:ss AP".
    return result.simplified();
}

} // namespace

QString longTimeFormat(const QLocale &locale)
{
    return withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
}

QString formatLongTime(QTime time, const QLocale &locale)
{
    return locale.toString(time, longTimeFormat(locale));
}

std::optional<QTime> parseTime(const QString &text, const QLocale &locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString formats[] = {
        longTimeFormat(locale),
        withoutTimeZone(locale.timeFormat(QLocale::ShortFormat)),
        QStringLiteral("H:mm:ss"),
        QStringLiteral("H:mm"),
    };
    for (const QString &format : formats) {
        const QTime time = locale.toTime(trimmed, format);
        if (time.isValid())
            return time;
    }
    return std::nullopt;
}

LocalOffset localOffsetAt(const QTimeZone &zone, qint64 utcMs)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
    qint64 untilMs = utcMs + OffsetRecheckMs;
    if (zone.hasTransitions()) {
        const QDateTime next = zone.nextTransition(at).atUtc;
        if (next.isValid())
            untilMs = std::min(untilMs, next.toMSecsSinceEpoch());
    }
    return {zone.offsetFromUtc(at), untilMs};
}

QDateTime currentLocalDateTime()
{
    // The smallest untilMs makes each thread's first call look the offset up.
    thread_local LocalOffset offset{0, std::numeric_limits<qint64>::min()};
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // A clock set back by more than the recheck interval gets a fresh offset too.
    if (nowMs >= offset.untilMs || nowMs < offset.untilMs - OffsetRecheckMs)
        offset = localOffsetAt(QTimeZone::systemTimeZone(), nowMs);
    return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toOffsetFromUtc(offset.seconds);
}
