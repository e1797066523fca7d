/*
 * Tests localOffsetAt, which gives a zone's UTC offset at a moment together with the moment until
 * which that offset may be reused, and currentLocalDateTime, which must be the system's local
 * wall-clock now.
 */
#include "timetext.h"

#include <gtest/gtest.h>

namespace {

// Moments are built from UTC fields, so the cases do not depend on the machine's time zone.
qint64 utcMs(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC)
        .toMSecsSinceEpoch();
}

TEST(LocalOffset, holdsUntilTheZonesNextTransitionButAtMostAMinute)
{
    constexpr qint64 Minute = 60'000;
    struct Case
    {
        const char *zone;
        qint64 atMs;
        int seconds;
        qint64 untilMs;
    };
    // untilMs is the earlier of the zone's next transition and one minute later. The first case
    // lies 30 s before a transition, so it ends there, not 60 s on. A zone with no transition,
    // such as UTC, still ends after a minute.
    const Case cases[] = {
        // Summer time begins at 01:00 UTC: the offset changes then, not a minute later.
        {"Europe/Berlin", utcMs(2026, 3, 29, 0, 59, 30), 3600, utcMs(2026, 3, 29, 1, 0, 0)},
        {"Europe/Berlin", utcMs(2026, 7, 1, 12, 0, 0), 7200, utcMs(2026, 7, 1, 12, 1, 0)},
        {"Asia/Kolkata", utcMs(2026, 1, 15, 8, 0, 0), 19800, utcMs(2026, 1, 15, 8, 1, 0)},
        {"UTC", utcMs(2026, 1, 15, 8, 0, 0), 0, utcMs(2026, 1, 15, 8, 0, 0) + Minute},
    };
    for (const Case &c : cases) {
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid()) << c.zone;
        const LocalOffset offset = localOffsetAt(zone, c.atMs);
        EXPECT_EQ(offset.seconds, c.seconds) << c.zone;
        EXPECT_EQ(offset.untilMs, c.untilMs) << c.zone;
    }
}

TEST(LocalOffset, currentLocalDateTimeIsTheSystemsWallClockNow)
{
    const qint64 beforeMs = QDateTime::currentMSecsSinceEpoch();
    const QDateTime now = currentLocalDateTime();
    const qint64 afterMs = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(now.toMSecsSinceEpoch(), beforeMs);
    EXPECT_LE(now.toMSecsSinceEpoch(), afterMs);
    // Its date and time read as local time are the same moment.
    EXPECT_EQ(QDateTime(now.date(), now.time()).toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
    EXPECT_EQ(now.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
}

} // namespace
