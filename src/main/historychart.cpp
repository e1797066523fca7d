#include "historychart.h"

#include "history.h"

#include <algorithm>
#include <cmath>
#include <QAreaSeries>
#include <QChart>
#include <QEvent>
#include <QLineSeries>
#include <QValueAxis>

namespace {

// The user's decimal separator, without group separators, as in every number on the screen.
QLocale labelLocale(QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

HistoryChart::HistoryChart(const QString &name, QWidget *parent)
    : QChartView(parent)
    , m_line(new QLineSeries(this))
{
    setObjectName(name);
    for (std::size_t x = 0; x < HistoryLength; ++x)
        m_line->append(double(x), 0.0);

    auto *chart = new QChart;
    auto *area = new QAreaSeries(m_line);
    area->setColor(QColor(0x46, 0x82, 0xB4, 0xA0));
    area->setBorderColor(QColor(0x46, 0x82, 0xB4));
    chart->addSeries(area);
    chart->createDefaultAxes();
    chart->legend()->hide();
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setBackgroundRoundness(0);
    // Axis labels are numbers shown to the user, so they take the user's decimal separator.
    chart->setLocalizeNumbers(true);
    chart->setLocale(labelLocale(locale()));
    const auto xAxes = chart->axes(Qt::Horizontal);
    if (!xAxes.isEmpty()) {
        xAxes.first()->setRange(0, double(HistoryLength - 1));
        // Localized labels take only the floating-point formats.
        if (auto *axis = qobject_cast<QValueAxis *>(xAxes.first()))
            axis->setLabelFormat(QStringLiteral("%.0f"));
    }
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setPoints(QList<double>(qsizetype(HistoryLength), 0.0));
}

void HistoryChart::setPoints(const QList<double> &values)
{
    QList<QPointF> points;
    points.reserve(values.size());
    for (qsizetype x = 0; x < values.size(); ++x)
        points.append(QPointF(double(x), values[x]));
    m_line->replace(points);

    // The axis follows the points, so the slow changes of a tank's water stay visible.
    const auto [low, high] = std::minmax_element(values.cbegin(), values.cend());
    const double margin = std::max((*high - *low) * 0.1, std::max(std::abs(*high) * 0.01, 0.05));
    const auto yAxes = chart()->axes(Qt::Vertical);
    if (!yAxes.isEmpty())
        yAxes.first()->setRange(*low - margin, *high + margin);
}

void HistoryChart::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        chart()->setLocale(labelLocale(locale()));
    QChartView::changeEvent(event);
}

QList<double> HistoryChart::points() const
{
    QList<double> values;
    for (const QPointF &point : m_line->points())
        values.append(point.y());
    return values;
}
