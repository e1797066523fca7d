#include "historychart.h"
#include "localescope.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

QList<std::optional<double>> constant(double value)
{
    return QList<std::optional<double>>(24, value);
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
        points[23] = 1025.6;
        chart.setPoints(points);

        const QStringList labels = chart.axisLabels();
        const QString all = labels.join(u' ');
        EXPECT_TRUE(all.contains(c.separator)) << all.toStdString();
        EXPECT_FALSE(all.contains(c.other)) << all.toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("0")) && labels.contains(QStringLiteral("23")))
            << all.toStdString();
    }
}

TEST(HistoryChart, aLocaleGivenLater_isFollowed)
{
    LocaleScope scope(QLocale::c());
    HistoryChart chart(QStringLiteral("Chart1"));
    chart.setPoints(constant(25.5));
    chart.setLocale(QLocale(QLocale::German, QLocale::Germany));

    EXPECT_TRUE(chart.axisLabels().join(u' ').contains(u','));
}

// How many pixels of a column are the chart's area fill.
int filledIn(const QImage &image, int x)
{
    int filled = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        filled += c.blue() > c.red() + 40 ? 1 : 0;
    }
    return filled;
}

TEST(HistoryChart, pointsWithoutAReading_leaveAGapInTheArea)
{
    HistoryChart chart(QStringLiteral("Chart1"));
    chart.resize(480, 200);
    QList<std::optional<double>> points = constant(25.0);
    for (int gap = 10; gap <= 13; ++gap)
        points[gap] = std::nullopt;
    chart.setPoints(points);

    const QImage image = chart.grab().toImage();
    // The plot runs roughly across the widget; sample a column in the middle of the gap and
    // one in a run of readings.
    const int gapColumn = image.width() * 23 / 48 + 10;
    const int filledColumn = image.width() / 4;
    EXPECT_GT(filledIn(image, filledColumn), 20);
    EXPECT_EQ(filledIn(image, gapColumn), 0);
}

} // namespace
