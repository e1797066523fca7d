#include "filesizelimit.h"
#include "localescope.h"
#include "logchart.h"
#include "measurementlog.h"
#include "measurementlogwindow.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

constexpr std::int64_t MinuteMs = 60 * 1000;

std::int64_t at(int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, 1), QTime(hour, minute), QTimeZone::utc()).toMSecsSinceEpoch();
}

// A log with a temperature every minute from 12:00 to 12:59, 25.0 rising by 0.01, and a
// salt density only in the first half hour.
struct WindowFixture : ::testing::Test
{
    WindowFixture()
    {
        for (int minute = 0; minute < 60; ++minute) {
            std::vector<LoggedValue> values{{0, 25.0 + minute * 0.01}};
            if (minute < 30)
                values.push_back({1, 1.0251});
            log.record(values);
            clock.advance(MinuteMs);
        }
        shown = std::make_unique<MeasurementLogWindow>(log);
        shown->resize(900, 560);
        shown->show();
        settle();
    }

    // Lets the window lay itself out and the log answer: a stored cycle sets off a fetch,
    // whose columns come one more round later.
    void settle()
    {
        QApplication::processEvents();
        log.waitUntilIdle();
        log.waitUntilIdle();
    }

    template<typename T> T *child(const char *name) const
    {
        return shown->findChild<T *>(QLatin1StringView(name));
    }
    LogChart &chart() const { return *child<LogChart>("LogChart"); }

    QTemporaryDir folder;
    VirtualClock clock;
    MeasurementLog log{folder.path(), clock, at(12)};
    std::unique_ptr<MeasurementLogWindow> shown;
    MeasurementLogWindow &window() { return *shown; }
};

} // namespace

TEST_F(WindowFixture, chosenQuantities_areDrawnOverTheLastDayByDefault_aColumnPerPixel)
{
    EXPECT_EQ(window().shownToMs(), log.nowMs() + 1);
    EXPECT_EQ(window().shownToMs() - window().shownFromMs(), 24 * 60 * MinuteMs);
    // Fetched again once laid out, with a column per pixel of the plot: an hour of values, one
    // a minute, over some 700 pixels for a day gives a column every two or three minutes.
    ASSERT_EQ(chart().series().size(), 1u);
    EXPECT_EQ(window().shownColumns(), chart().plotArea().width());
    const std::size_t opened = chart().series()[0].buckets.size();
    EXPECT_GE(opened, 15u);
    EXPECT_LT(opened, 60u);

    child<QListWidget>("QuantityList")->item(1)->setCheckState(Qt::Checked);
    settle();
    const auto &series = chart().series();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].name, "Temperature");
    EXPECT_EQ(series[1].name, "Salt density");
    // A second value axis takes room from the plot, and so columns from the chart.
    EXPECT_EQ(window().shownColumns(), chart().plotArea().width());
    EXPECT_LE(series[0].buckets.size(), opened);
    EXPECT_NEAR(series[0].buckets[0].mean, 25.0, 0.6);
    EXPECT_LT(series[1].buckets.size(), series[0].buckets.size());
}

TEST_F(WindowFixture, aRangeUpToNow_movesOnWithNewValues_oneInThePastStays)
{
    child<QComboBox>("RangeBox")->setCurrentIndex(MeasurementLogWindow::LastHour);
    clock.advance(MinuteMs);
    log.record(std::vector<LoggedValue>{{0, 30.0}});
    settle();
    EXPECT_EQ(window().shownToMs(), log.nowMs() + 1);
    EXPECT_EQ(window().shownToMs() - window().shownFromMs(), 60 * MinuteMs);
    EXPECT_EQ(chart().toMs(), window().shownToMs());
    EXPECT_EQ(chart().series()[0].buckets.back().mean, 30.0);

    window().showRange(at(12), at(12, 30));
    clock.advance(MinuteMs);
    log.record(std::vector<LoggedValue>{{0, 31.0}});
    settle();
    EXPECT_EQ(window().shownFromMs(), at(12));
    EXPECT_EQ(window().shownToMs(), at(12, 30));
    EXPECT_EQ(chart().toMs(), at(12, 30));
}

TEST_F(WindowFixture, aFollowingRange_movesOnAtMostOncePerFollowPeriod_andNotWhileHidden)
{
    child<QComboBox>("RangeBox")->setCurrentIndex(MeasurementLogWindow::LastHour);
    const auto store = [this](std::int64_t afterMs) {
        clock.advance(afterMs);
        log.record(std::vector<LoggedValue>{{0, 30.0}});
        settle();
    };
    store(MeasurementLogWindow::FollowMs);
    const std::int64_t followed = window().shownToMs();
    ASSERT_EQ(followed, log.nowMs() + 1);

    // The next cycles come sooner: the range catches up with them once the period is over.
    store(1000);
    EXPECT_EQ(window().shownToMs(), followed);
    store(MeasurementLogWindow::FollowMs);
    EXPECT_EQ(window().shownToMs(), log.nowMs() + 1);

    // A hidden window draws nothing, and shows the newest values when it is back.
    window().hide();
    store(MeasurementLogWindow::FollowMs);
    EXPECT_LT(window().shownToMs(), log.nowMs());
    window().show();
    EXPECT_EQ(window().shownToMs(), log.nowMs() + 1);
}

TEST_F(WindowFixture, rangesAreFetchedAwayFromTheWindow_andANewOneDropsTheOneNotYetDrawn)
{
    int drawn = 0;
    QObject::connect(&window(), &MeasurementLogWindow::columnsDrawn, [&drawn] { ++drawn; });
    const std::int64_t before = chart().fromMs();
    window().showRange(at(12), at(12, 30));
    window().showRange(at(12, 30), at(13));
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(chart().fromMs(), before);

    log.waitUntilIdle();
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(chart().fromMs(), at(12, 30));
    EXPECT_EQ(chart().toMs(), at(13));
    EXPECT_EQ(chart().series()[0].buckets.front().mean, 25.3);
}

TEST_F(WindowFixture, wheelZoomsAroundTheMouse_andDragPans)
{
    window().showRange(at(12), at(13));
    LogChart *view = &chart();
    const QRect plot = view->plotArea();
    const QPoint middle = plot.center();

    QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_NEAR(double(window().shownFromMs() - at(12)), 6 * MinuteMs, 2 * MinuteMs);
    EXPECT_NEAR(double(at(13) - window().shownToMs()), 6 * MinuteMs, 2 * MinuteMs);

    const std::int64_t from = window().shownFromMs();
    const std::int64_t span = window().shownToMs() - from;
    const QPoint left = middle - QPoint(plot.width() / 4, 0);
    QMouseEvent press(QEvent::MouseButtonPress, middle, view->mapToGlobal(middle), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, left, view->mapToGlobal(left), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, left, view->mapToGlobal(left), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    for (QMouseEvent *event : {&press, &move, &release})
        QApplication::sendEvent(view, event);
    // Dragging to the left brings later times into view.
    EXPECT_NEAR(double(window().shownFromMs() - from), span / 4.0, span / 50.0);
    EXPECT_EQ(window().shownToMs() - window().shownFromMs(), span);
}

TEST_F(WindowFixture, cursor_showsValuesOnlyOverAColumnWithValues_orRightBesideIt)
{
    child<QListWidget>("QuantityList")->item(1)->setCheckState(Qt::Checked);
    window().showRange(at(11), at(13));
    settle();
    const auto cursorAt = [this](int x) {
        const QPoint point(x, chart().plotArea().center().y());
        QMouseEvent move(QEvent::MouseMove, point, chart().mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&chart(), &move);
        return child<QLabel>("CursorLabel")->text().toStdString();
    };
    // Two hours over some 700 pixels: a value every five or six columns, the first at 12:00.
    const LogBucket &first = chart().series()[0].buckets.front();
    ASSERT_EQ(first.mean, 25.0);
    const int firstX = int(chart().pointOf(0, first).x());
    const std::string values = "Temperature " + QLocale().toString(25.0, 'f', 1).toStdString() +
                               "   Salt density " +
                               QLocale().toString(1.0251, 'f', 3).toStdString();
    EXPECT_TRUE(cursorAt(firstX).ends_with(values)) << cursorAt(firstX);
    EXPECT_TRUE(cursorAt(firstX - 1).ends_with(values)) << cursorAt(firstX - 1);

    // Before the first row, and between rows, the nearest value lies too far off to be shown.
    const std::string nothing = "Temperature no data   Salt density no data";
    const int halfPastEleven = chart().plotArea().left() + chart().plotArea().width() / 4;
    for (const int x : {halfPastEleven, firstX - 3, firstX + 2})
        EXPECT_TRUE(cursorAt(x).ends_with(nothing)) << x << ": " << cursorAt(x);
}

TEST_F(WindowFixture, chart_drawsEachValueWhereItsColumnAndScaleSay_andNothingWhereThereIsNone)
{
    window().showRange(at(11), at(13));
    settle();
    const QImage image = chart().grab().toImage();
    const auto &buckets = chart().series()[0].buckets;
    ASSERT_EQ(buckets.size(), 60u);
    const QPointF first = chart().pointOf(0, buckets.front());
    const QPointF last = chart().pointOf(0, buckets.back());
    // The temperature rises through the hour, so its last mean lies higher up.
    EXPECT_LT(last.y(), first.y() - chart().plotArea().height() / 2);
    const QRgb color = LogChart::colorOf(0).rgb();
    for (const QPointF &point : {first, last})
        EXPECT_EQ(image.pixel(point.toPoint()), color) << point.x() << ", " << point.y();

    const QRect plot = chart().plotArea();
    const int halfPastEleven = plot.left() + plot.width() / 4;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        ASSERT_NE(image.pixel(halfPastEleven, y), color) << "at y " << y;
}

TEST_F(WindowFixture, export_writesTheShownColumnsWithDecimalPoints_andEmptyFieldsForGaps)
{
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    child<QListWidget>("QuantityList")->item(1)->setCheckState(Qt::Checked);
    window().showRange(at(12), at(13));
    settle();

    const QString path = folder.filePath("shown.csv");
    QString error;
    ASSERT_TRUE(window().exportShownRange(path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GT(lines.size(), 3);
    EXPECT_EQ(lines[0], "Time;Temperature min;Temperature mean;Temperature max;"
                        "Salt density min;Salt density mean;Salt density max;\r");

    // The first column holds 12:00 and the first column after half past the hour has no salt
    // density; find both by their temperatures.
    const auto fields = [&](int line) {
        return lines[line].split(';');
    };
    EXPECT_EQ(fields(1).mid(1, 6),
              (QList<QByteArray>{"25.0", "25.0", "25.0", "1.025", "1.025", "1.025"}));
    // Times in the user's short date and long time format.
    EXPECT_TRUE(fields(1)[0].startsWith(
        QLocale()
            .toString(QDateTime::fromMSecsSinceEpoch(at(12)).date(), QLocale::ShortFormat)
            .toUtf8() +
        ' '))
        << fields(1)[0].toStdString();
    bool sawGap = false;
    for (int line = 1; line < lines.size() - 1; ++line) {
        if (fields(line)[1].toDouble() > 25.3)
            sawGap = sawGap || fields(line).mid(4, 3) == QList<QByteArray>{"", "", ""};
    }
    EXPECT_TRUE(sawGap);
}

// Cycles the full queue dropped are a gap in the log, hatched and named over their span, unlike
// a time without polling, which stays empty.
TEST_F(WindowFixture, cyclesTheLogCouldNotKeep_areShownAsNotRecorded)
{
    {
        const FileSizeLimit full(1);
        ASSERT_TRUE(full.active());
        for (std::size_t i = 0; i < MeasurementLog::QueueCapacity + 3; ++i) {
            clock.advance(10);
            log.record(std::vector<LoggedValue>{{0, 26.0}});
        }
        log.waitUntilIdle();
    }
    // Minutes later: the try that stores the queue records the gap with it.
    clock.advance(5 * MinuteMs);
    log.record(std::vector<LoggedValue>{{0, 26.5}});
    window().showRange(at(12, 30), at(13, 30));
    settle();

    ASSERT_EQ(chart().gaps().size(), 1u);
    const LogGap gap = chart().gaps()[0];
    EXPECT_EQ(gap.cycles, 4);
    const QRect plot = chart().plotArea();
    const auto xOf = [&](std::int64_t ms) {
        return plot.left() + int((ms - at(12, 30)) * plot.width() / (60 * MinuteMs));
    };
    const int gapX = (xOf(gap.fromMs) + xOf(gap.toMs)) / 2;
    const QPoint point(gapX, plot.center().y());
    QMouseEvent move(QEvent::MouseMove, point, chart().mapToGlobal(point), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart(), &move);
    const QString cursor = child<QLabel>("CursorLabel")->text();
    EXPECT_TRUE(cursor.contains("not recorded: 4 cycles from ")) << cursor.toStdString();
    EXPECT_TRUE(cursor.contains(", the file-size limit was reached")) << cursor.toStdString();

    const QImage image = chart().grab().toImage();
    const auto hatchedAt = [&](int x) {
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            if (image.pixel(x, y) == LogChart::gapColor().rgb())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(hatchedAt(gapX));
    // The minutes after the gap had no polling: empty, not hatched.
    EXPECT_FALSE(hatchedAt(xOf(gap.toMs + 2 * MinuteMs)));
}
