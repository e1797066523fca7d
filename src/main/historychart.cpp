/*
 * Paints a history as filled areas over a value axis rounded to at most five steps of 1, 2, 2.5 or
 * 5 times a power of ten. setPoints stores the points and works out the axis only when they
 * changed; layout derives labels and the plot rectangle from the axis, font and widget size each
 * time, for both paintEvent and axisLabels. Missing points break the drawing into separate runs.
 */
#include "historychart.h"

#include "history.h"

#include <algorithm>
#include <cmath>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor AreaColor(0x46, 0x82, 0xB4, 0xA0);
const QColor LineColor(0x46, 0x82, 0xB4);
const QColor AxisColor(0x80, 0x80, 0x80);
const QColor GridColor(0xD8, 0xD8, 0xD8);
constexpr int MaxValueIntervals = 5;
constexpr int PointNumberStep = 6;
constexpr int Gap = 4;

// Decimals that show every tick of a step of 1, 2, 2.5 or 5 times a power of ten exactly.
int decimalsOf(double step)
{
    // Multiplies by ten until the step is whole within a small relative tolerance, at most six
    // times; 2.5 needs one decimal, 0.05 two.
    int decimals = 0;
    for (double scaled = step; decimals < 6; scaled *= 10, ++decimals) {
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled)
            break;
    }
    return decimals;
}

} // namespace

// valueLabels run from the top tick down; numbered holds the point indices labelled under the
// plot.
struct HistoryChart::Layout
{
    QRectF plot;
    QStringList valueLabels;
    QList<int> numbered;
};

HistoryChart::HistoryChart(const QString &name, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(name);
    // paintEvent fills the whole rectangle first, so no background needs painting before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Starts with HistoryLength points that have no reading, so nothing is drawn until setPoints.
    m_points = QList<std::optional<double>>(qsizetype(HistoryLength));
}

void HistoryChart::setPoints(const QList<std::optional<double>> &values)
{
    // A chart whose points did not change is not painted again.
    if (values == m_points)
        return;
    m_points = values;
    std::optional<double> low;
    std::optional<double> high;
    for (const std::optional<double> &value : values) {
        if (!value)
            continue;
        // low and high come only from points with a reading; with none the axis stays default.
        low = std::min(low.value_or(*value), *value);
        high = std::max(high.value_or(*value), *value);
    }
    m_axis = low ? roundAxis(*low, *high) : Axis{};
    update();
}

HistoryChart::Axis HistoryChart::roundAxis(double low, double high)
{
    // A steady value still gets an axis around it, narrow enough to show small changes.
    if (high - low < 1e-9) {
        // A steady 25 becomes 24.75 to 25.25, since half is the larger of 1% of the value and
        // 0.05.
        const double half = std::max(std::abs(high) * 0.01, 0.05);
        low -= half;
        high += half;
    }
    const double rough = (high - low) / MaxValueIntervals;
    // For 24.75 to 25.25, rough and power are 0.1; step 0.1 needs ticks 247 to 253, six intervals,
    // so step 0.2 wins with ticks 123 to 127: 24.6 to 25.4 in four intervals.
    for (double power = std::pow(10.0, std::floor(std::log10(rough)));; power *= 10) {
        for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
            const double step = factor * power;
            // A value a rounding error past a tick is on it.
            const double first = std::floor(low / step + 1e-9);
            const double last = std::ceil(high / step - 1e-9);
            if (last - first <= MaxValueIntervals)
                return {first, step, int(last - first)};
        }
    }
}

QString HistoryChart::valueLabel(int tick) const
{
    // The user's decimal separator, without group separators, as in every number shown.
    QLocale numbers = locale();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    return numbers.toString(tickValue(tick), 'f', decimalsOf(m_axis.step));
}

double HistoryChart::tickValue(int tick) const
{
    return (m_axis.firstStep + tick) * m_axis.step;
}

HistoryChart::Layout HistoryChart::layout() const
{
    Layout result;
    // Labels are listed from the highest tick down, matching rows from the top of the plot; a zero
    // step gives none.
    for (int tick = m_axis.intervals; tick >= 0 && m_axis.step > 0; --tick)
        result.valueLabels.append(valueLabel(tick));
    for (int point = 0; point < int(HistoryLength); point += PointNumberStep)
        result.numbered.append(point);
    // The last point is numbered besides every sixth one from 0.
    result.numbered.append(int(HistoryLength) - 1);

    const QFontMetrics metrics = fontMetrics();
    int labelWidth = 0;
    for (const QString &label : std::as_const(result.valueLabels))
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
    // The top margin leaves half a text line for the top label; the plot then leaves the widest
    // label on the left, a digit's width on the right, and a text line below for point numbers.
    const QRectF area = QRectF(rect()).adjusted(Gap, Gap + metrics.height() / 2.0, -Gap, -Gap);
    result.plot = area.adjusted(labelWidth + Gap, 0, -metrics.horizontalAdvance(u'0'),
                                -metrics.height() - Gap);
    return result;
}

QStringList HistoryChart::axisLabels() const
{
    const Layout drawn = layout();
    QStringList labels = drawn.valueLabels;
    for (const int point : drawn.numbered)
        labels.append(QString::number(point));
    return labels;
}

void HistoryChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const Layout drawn = layout();
    const QRectF &plot = drawn.plot;
    if (plot.width() <= 0 || plot.height() <= 0)
        return;

    // At least two so xOf never divides by zero; the first point sits on the left edge and the
    // last on the right.
    const qsizetype count = std::max<qsizetype>(m_points.size(), 2);
    const auto xOf = [&](qsizetype index) {
        return plot.left() + plot.width() * double(index) / double(count - 1);
    };
    const double low = tickValue(0);
    const double span = tickValue(m_axis.intervals) - low;
    const auto yOf = [&](double value) {
        return plot.bottom() - plot.height() * (value - low) / span;
    };

    const QFontMetrics metrics = fontMetrics();
    painter.setPen(GridColor);
    // Row tick lies tick intervals below the top, so label 0, the highest value, is at the top;
    // the pen alternates between grid and text colour.
    for (int tick = 0; tick < drawn.valueLabels.size(); ++tick) {
        const double y = plot.top() + plot.height() * tick / m_axis.intervals;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, plot.left() - Gap, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, drawn.valueLabels[tick]);
        painter.setPen(GridColor);
    }
    painter.setPen(palette().color(QPalette::Text));
    for (const int point : drawn.numbered) {
        const double x = xOf(point);
        painter.drawText(QRectF(x - 20, plot.bottom() + Gap, 40, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, QString::number(point));
    }

    // Each run of points that have a reading is an area of its own.
    painter.setRenderHint(QPainter::Antialiasing);
    qsizetype index = 0;
    while (index < m_points.size()) {
        if (!m_points[index]) {
            ++index;
            continue;
        }
        const qsizetype first = index;
        QPolygonF line;
        for (; index < m_points.size() && m_points[index]; ++index)
            line.append(QPointF(xOf(index), yOf(*m_points[index])));
        // A lone reading cannot make an area, so it is drawn as a dot.
        if (line.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(LineColor);
            painter.drawEllipse(line.first(), 2.5, 2.5);
            continue;
        }
        QPainterPath area;
        // The area drops to the plot's bottom edge below the run's first and last points.
        area.moveTo(xOf(first), plot.bottom());
        for (const QPointF &point : std::as_const(line))
            area.lineTo(point);
        area.lineTo(line.last().x(), plot.bottom());
        area.closeSubpath();
        painter.fillPath(area, AreaColor);
        painter.setPen(QPen(LineColor, 1.5));
        painter.drawPolyline(line);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(AxisColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
}

void HistoryChart::changeEvent(QEvent *event)
{
    // Value labels follow the locale and the layout follows the font, so either change needs a
    // repaint.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

QSize HistoryChart::sizeHint() const
{
    return {240, 160};
}

QSize HistoryChart::minimumSizeHint() const
{
    return {120, 80};
}
