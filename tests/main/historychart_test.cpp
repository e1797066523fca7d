/*
 * Tests of HistoryChart, the 24-point area chart. setPoints gives it values, axisLabels returns
 * the value-axis labels top down followed by the point numbers, and grab() renders it for pixel
 * checks. The locale in force when labels are made, whether set through LocaleScope or setLocale,
 * decides the decimal separator. Empty points must stay out of both the axis range and the filled
 * area.
 */
#include "historychart.h"
#include "localescope.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

QList<std::optional<double>> constant(double value)
{
    // Twenty-four copies of one value, one per history slot.
    return QList<std::optional<double>>(24, value);
}

// How many pixels of a column are the chart's area fill.
int filledIn(const QImage &image, int x)
{
    int filled = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        // A pixel counts as fill when its blue exceeds its red by more than 40, which the area
        // colour is expected to do and the background not.
        filled += c.blue() > c.red() + 40 ? 1 : 0;
    }
    return filled;
}

TEST(HistoryChart, axisLabelsUseTheUsersDecimalSeparator)
{
    struct Case
    {
        QLocale locale;
        QChar separator;
        QChar other;
    };
    const Case cases[] = {
        {QLocale::c(), u'.', u','},
        {QLocale(QLocale::German, QLocale::Germany), u',', u'.'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        LocaleScope scope(c.locale);
        HistoryChart chart(QStringLiteral("Chart1"));
        // Salt density in thousandths: group separators would show too.
        QList<std::optional<double>> points = constant(1025.5);
        // The one differing point makes the axis span 1025.5 to 1025.6, so the labels need
        // decimals.
        points[23] = 1025.6;
        chart.setPoints(points);

        const QStringList labels = chart.axisLabels();
        const QString all = labels.join(u' ');
        EXPECT_TRUE(all.contains(c.separator)) << all.toStdString();
        // The other character must be absent: a '.' grouping the thousands of 1025 in the German
        // case would fail this.
        EXPECT_FALSE(all.contains(c.other)) << all.toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("0")) && labels.contains(QStringLiteral("23")))
            << all.toStdString();
    }
}

// The value axis labels, top down: axisLabels() ends in the five point numbers 0, 6, 12, 18
// and 23.
QStringList valueLabels(const HistoryChart &chart)
{
    const QStringList labels = chart.axisLabels();
    // Drops the last five labels; for a chart with no points this leaves an empty list.
    return labels.first(labels.size() - 5);
}

TEST(HistoryChart, valueTicksAreRoundSteps)
{
    struct Case
    {
        double low;
        double high;
        QStringList ticks;
    };
    // Each case puts low in every slot and high in slot 12, and the labels are listed high first.
    // For 13.4 to 29.5 the step is 5, from 10 up to 30. For 1025.5 to 1025.6 the step is 0.02,
    // shown with two decimals.
    const Case cases[] = {
        {0.5, 29.5, {"30", "20", "10", "0"}},
        {13.4, 29.5, {"30", "25", "20", "15", "10"}},
        {400, 460, {"460", "440", "420", "400"}},
        {1025.5, 1025.6, {"1025.60", "1025.58", "1025.56", "1025.54", "1025.52", "1025.50"}},
        {7.9, 8.3, {"8.3", "8.2", "8.1", "8.0", "7.9"}},
        {-0.2, 0.15, {"0.2", "0.1", "0.0", "-0.1", "-0.2"}},
        {0.02, 0.09, {"0.10", "0.08", "0.06", "0.04", "0.02"}},
        {0.01, 0.115, {"0.125", "0.100", "0.075", "0.050", "0.025", "0.000"}},
        // A steady value gets a narrow axis around it.
        {25, 25, {"25.4", "25.2", "25.0", "24.8", "24.6"}},
        {1019.6, 1026.3, {"1028", "1026", "1024", "1022", "1020", "1018"}},
    };
    LocaleScope scope(QLocale::c());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " to " << c.high);
        HistoryChart chart(QStringLiteral("Chart1"));
        QList<std::optional<double>> points = constant(c.low);
        points[12] = c.high;
        chart.setPoints(points);
        EXPECT_EQ(valueLabels(chart), c.ticks);
    }
}

TEST(HistoryChart, pointsNotRead_areNeitherDrawnNorOnTheAxis)
{
    LocaleScope scope(QLocale::c());
    HistoryChart chart(QStringLiteral("Chart1"));
    chart.resize(480, 200);
    // A fresh chart has no points, so it has no value labels and no fill in the middle column.
    EXPECT_TRUE(valueLabels(chart).isEmpty()) << "no reading yet, no values";
    EXPECT_EQ(filledIn(chart.grab().toImage(), 240), 0);

    // All 24 points start empty; only the last two get readings.
    QList<std::optional<double>> points(24);
    points[22] = 1025.2;
    points[23] = 1025.8;
    chart.setPoints(points);

    // The axis spans only the two readings, 1025.2 to 1025.8, and is not pulled to zero by the
    // empty points.
    EXPECT_EQ(valueLabels(chart), QStringList({"1025.8", "1025.6", "1025.4", "1025.2"}));
    const QImage image = chart.grab().toImage();
    EXPECT_EQ(filledIn(image, image.width() / 2), 0);
    // Between the two points read.
    EXPECT_GT(filledIn(image, image.width() - 20), 20);
}

TEST(HistoryChart, aLocaleGivenLater_isFollowed)
{
    LocaleScope scope(QLocale::c());
    HistoryChart chart(QStringLiteral("Chart1"));
    chart.setPoints(constant(25.5));
    // setLocale called after setPoints must still change the labels, not only a locale set before.
    chart.setLocale(QLocale(QLocale::German, QLocale::Germany));

    EXPECT_TRUE(chart.axisLabels().join(u' ').contains(u','));
}

TEST(HistoryChart, pointsWithoutAReading_leaveAGapInTheArea)
{
    HistoryChart chart(QStringLiteral("Chart1"));
    chart.resize(480, 200);
    QList<std::optional<double>> points = constant(25.0);
    // Points 10 to 13 are empty while the rest hold 25.0.
    for (int gap = 10; gap <= 13; ++gap)
        points[gap] = std::nullopt;
    chart.setPoints(points);

    const QImage image = chart.grab().toImage();
    // The plot runs roughly across the widget; sample a column in the middle of the gap and
    // one in a run of readings.
    const int gapColumn = image.width() * 23 / 48 + 10;
    // For the 480-pixel grab the gap column is 480 * 23 / 48 + 10 = 240, midway across between
    // empty points 11 and 12, while width / 4 = 120 lies among points 0 to 9.
    const int filledColumn = image.width() / 4;
    EXPECT_GT(filledIn(image, filledColumn), 20);
    EXPECT_EQ(filledIn(image, gapColumn), 0);
}

} // namespace
