#include "localescope.h"
#include "measurementlog.h"
#include "measurementlogwindow.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAreaSeries>
#include <QComboBox>
#include <QFile>
#include <QLineSeries>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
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
        QApplication::processEvents();
    }

    template<typename T> T *child(const char *name) const
    {
        return shown->findChild<T *>(QLatin1StringView(name));
    }

    QTemporaryDir folder;
    VirtualClock clock;
    MeasurementLog log{folder.path(), clock, at(12)};
    std::unique_ptr<MeasurementLogWindow> shown;
    MeasurementLogWindow &window() { return *shown; }
};

} // namespace

TEST_F(WindowFixture, chosenQuantities_areDrawnAsBandAndMean_overTheLastDayByDefault)
{
    EXPECT_EQ(window().shownToMs(), log.nowMs() + 1);
    EXPECT_EQ(window().shownToMs() - window().shownFromMs(), 24 * 60 * MinuteMs);
    // Drawn again once laid out, with a column per pixel of the plot: an hour of values, one a
    // minute, over some 600 pixels for a day gives a point every two or three minutes.
    const auto *opened =
        qobject_cast<QLineSeries *>(child<QChartView>("LogChart")->chart()->series().at(1));
    ASSERT_NE(opened, nullptr);
    EXPECT_GE(opened->count(), 15);

    child<QListWidget>("QuantityList")->item(1)->setCheckState(Qt::Checked);
    const auto series = child<QChartView>("LogChart")->chart()->series();
    ASSERT_EQ(series.size(), 4);
    EXPECT_NE(qobject_cast<QAreaSeries *>(series[0]), nullptr);
    EXPECT_EQ(series[1]->name(), "Temperature");
    EXPECT_EQ(series[3]->name(), "Salt density");
    // A day over a few hundred pixels: columns of a few minutes, so fewer points than values.
    const auto *mean = qobject_cast<QLineSeries *>(series[1]);
    ASSERT_NE(mean, nullptr);
    EXPECT_GT(mean->count(), 1);
    EXPECT_LT(mean->count(), 60);
    EXPECT_NEAR(mean->at(0).y(), 25.0, 0.6);
    // So few points so far apart show as points, not only as a line.
    EXPECT_TRUE(mean->pointsVisible());
}

TEST_F(WindowFixture, aRangeUpToNow_movesOnWithNewValues_oneInThePastStays)
{
    child<QComboBox>("RangeBox")->setCurrentIndex(MeasurementLogWindow::LastHour);
    const auto newestMean = [this] {
        const auto series = child<QChartView>("LogChart")->chart()->series();
        const auto *mean = qobject_cast<QLineSeries *>(series.at(1));
        return mean->at(mean->count() - 1);
    };
    clock.advance(MinuteMs);
    log.record(std::vector<LoggedValue>{{0, 30.0}});
    EXPECT_EQ(window().shownToMs(), log.nowMs() + 1);
    EXPECT_EQ(window().shownToMs() - window().shownFromMs(), 60 * MinuteMs);
    EXPECT_EQ(newestMean().y(), 30.0);

    window().showRange(at(12), at(12, 30));
    clock.advance(MinuteMs);
    log.record(std::vector<LoggedValue>{{0, 31.0}});
    EXPECT_EQ(window().shownFromMs(), at(12));
    EXPECT_EQ(window().shownToMs(), at(12, 30));
}

TEST_F(WindowFixture, redrawingOverAndOver_keepsNoOldSeriesOrAxes)
{
    // The window redraws with every cycle while it shows the present.
    QChart *chart = child<QChartView>("LogChart")->chart();
    window().showRange(at(12), at(13));
    const qsizetype objects = chart->findChildren<QObject *>().size();
    QPointer<QAbstractAxis> oldAxis = chart->axes().constFirst();
    QPointer<QXYSeries> oldEdge =
        qobject_cast<QAreaSeries *>(chart->series().constFirst())->upperSeries();
    for (int redraw = 0; redraw < 5; ++redraw)
        window().showRange(at(12), at(13));
    EXPECT_EQ(chart->findChildren<QObject *>().size(), objects);
    EXPECT_TRUE(oldAxis.isNull());
    EXPECT_TRUE(oldEdge.isNull());
}

TEST_F(WindowFixture, wheelZoomsAroundTheMouse_andDragPans)
{
    window().showRange(at(12), at(13));
    auto *view = child<QChartView>("LogChart");
    const QRectF plot = view->chart()->plotArea();
    const QPoint middle = view->mapFromScene(plot.center());

    QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_NEAR(double(window().shownFromMs() - at(12)), 6 * MinuteMs, 2 * MinuteMs);
    EXPECT_NEAR(double(at(13) - window().shownToMs()), 6 * MinuteMs, 2 * MinuteMs);

    const std::int64_t from = window().shownFromMs();
    const std::int64_t span = window().shownToMs() - from;
    const int quarter = int(plot.width() / 4);
    const QPoint left = middle - QPoint(quarter, 0);
    QMouseEvent press(QEvent::MouseButtonPress, middle, view->mapToGlobal(middle), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, left, view->mapToGlobal(left), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, left, view->mapToGlobal(left), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    for (QMouseEvent *event : {&press, &move, &release})
        QApplication::sendEvent(view->viewport(), event);
    // Dragging to the left brings later times into view.
    EXPECT_NEAR(double(window().shownFromMs() - from), span / 4.0, span / 50.0);
    EXPECT_EQ(window().shownToMs() - window().shownFromMs(), span);
}

TEST_F(WindowFixture, export_writesTheShownColumnsWithDecimalPoints_andEmptyFieldsForGaps)
{
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    child<QListWidget>("QuantityList")->item(1)->setCheckState(Qt::Checked);
    window().showRange(at(12), at(13));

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
