#include "historychart.h"
#include "localescope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>

namespace {

// The texts the chart draws: with legend and title hidden, its axis labels.
QStringList drawnTexts(HistoryChart &chart)
{
    chart.resize(300, 200);
    chart.show();
    QCoreApplication::processEvents();
    QStringList texts;
    for (const QGraphicsItem *item : chart.scene()->items()) {
        if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(item);
            text && item->isVisible() && !text->toPlainText().isEmpty())
            texts.append(text->toPlainText());
    }
    return texts;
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
        QList<double> points(24, 1025.5);
        points[23] = 1025.6;
        chart.setPoints(points);

        const QStringList texts = drawnTexts(chart);
        const QString all = texts.join(u' ');
        EXPECT_TRUE(all.contains(c.separator)) << all.toStdString();
        EXPECT_FALSE(all.contains(c.other)) << all.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("0")) && texts.contains(QStringLiteral("23")))
            << all.toStdString();
    }
}

TEST(HistoryChart, aLocaleGivenLater_isFollowed)
{
    LocaleScope scope(QLocale::c());
    HistoryChart chart(QStringLiteral("Chart1"));
    chart.setPoints(QList<double>(24, 25.5));
    chart.setLocale(QLocale(QLocale::German, QLocale::Germany));

    const QString all = drawnTexts(chart).join(u' ');
    EXPECT_TRUE(all.contains(u',')) << all.toStdString();
}

} // namespace
