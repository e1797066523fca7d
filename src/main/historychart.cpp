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
constexpr int ValueTicks = 5;
constexpr int PointNumberStep = 6;
constexpr int Gap = 4;

} // namespace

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
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setPoints(QList<std::optional<double>>(qsizetype(HistoryLength), 0.0));
}

void HistoryChart::setPoints(const QList<std::optional<double>> &values)
{
    // A chart whose points did not change is not painted again.
    if (values == m_points && m_high > m_low)
        return;
    m_points = values;
    double low = 0;
    double high = 0;
    bool any = false;
    for (const std::optional<double> &value : values) {
        if (!value)
            continue;
        low = any ? std::min(low, *value) : *value;
        high = any ? std::max(high, *value) : *value;
        any = true;
    }
    const double margin = std::max((high - low) * 0.1, std::max(std::abs(high) * 0.01, 0.05));
    m_low = low - margin;
    m_high = high + margin;
    update();
}

QString HistoryChart::valueLabel(double value) const
{
    // The user's decimal separator, without group separators, as in every number shown.
    QLocale numbers = locale();
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    const double span = m_high - m_low;
    const int decimals = span >= 50 ? 0 : span >= 5 ? 1 : span >= 0.5 ? 2 : 3;
    return numbers.toString(value, 'f', decimals);
}

HistoryChart::Layout HistoryChart::layout() const
{
    Layout result;
    for (int tick = ValueTicks - 1; tick >= 0; --tick)
        result.valueLabels.append(valueLabel(m_low + (m_high - m_low) * tick / (ValueTicks - 1)));
    for (int point = 0; point < int(HistoryLength); point += PointNumberStep)
        result.numbered.append(point);
    result.numbered.append(int(HistoryLength) - 1);

    const QFontMetrics metrics = fontMetrics();
    int labelWidth = 0;
    for (const QString &label : std::as_const(result.valueLabels))
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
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

    const qsizetype count = std::max<qsizetype>(m_points.size(), 2);
    const auto xOf = [&](qsizetype index) {
        return plot.left() + plot.width() * double(index) / double(count - 1);
    };
    const auto yOf = [&](double value) {
        return plot.bottom() - plot.height() * (value - m_low) / (m_high - m_low);
    };

    const QFontMetrics metrics = fontMetrics();
    painter.setPen(GridColor);
    for (int tick = 0; tick < ValueTicks; ++tick) {
        const double y = plot.top() + plot.height() * tick / (ValueTicks - 1);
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
        if (line.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(LineColor);
            painter.drawEllipse(line.first(), 2.5, 2.5);
            continue;
        }
        QPainterPath area;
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
