#include "verticalscale.h"

#include "valueformat.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor grooveColor{0xEE, 0xEE, 0xEE};
const QColor barColor{"steelblue"};
const QColor outlineColor{0x70, 0x70, 0x70};
// A scale whose value no longer refreshes: a grey bar and grey ticks, like the value's text.
const QColor dimmedBarColor{0xA0, 0xA0, 0xA0};
const QColor dimmedTextColor{0x4D, 0x4D, 0x4D};

int barWidth(const QFontMetrics &metrics)
{
    return std::max(8, metrics.height() * 3 / 4);
}

int tickLength(const QFontMetrics &metrics)
{
    return std::max(3, metrics.height() / 3);
}

int gap(const QFontMetrics &metrics)
{
    return std::max(2, metrics.height() / 6);
}

} // namespace

VerticalScale::VerticalScale(QWidget *parent)
    : QWidget(parent)
{
    setEnabled(false);
    setFocusPolicy(Qt::NoFocus);
    // A click on the scale belongs to the panel under it (the panels open enlarged views).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void VerticalScale::setRange(double minimum, double maximum)
{
    if (m_minimum == minimum && m_maximum == maximum)
        return;
    m_minimum = minimum;
    m_maximum = maximum;
    rangeChanged();
}

void VerticalScale::setStep(double step)
{
    if (m_step == step)
        return;
    m_step = step;
    rangeChanged();
}

void VerticalScale::setValue(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    // Only the bar changes: the ticks and their labels are not drawn again.
    update(barArea());
}

QRect VerticalScale::barArea() const
{
    // The groove's outline reaches half a pixel past the bar on either side.
    return {0, 0, barWidth(fontMetrics()) + 2, height()};
}

void VerticalScale::setValueFormat(const QString &format)
{
    if (m_valueFormat == format)
        return;
    m_valueFormat = format;
    rangeChanged();
}

void VerticalScale::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    update();
}

void VerticalScale::rangeChanged()
{
    m_sizeHint = QSize();
    updateGeometry();
    update();
}

std::vector<double> VerticalScale::tickValues() const
{
    std::vector<double> values;
    if (m_step <= 0.0 || m_maximum < m_minimum)
        return values;
    // Each tick is computed from the minimum rather than summed, so 0.25 steps stay exact,
    // and a little slack keeps the maximum when it is a whole number of steps away.
    const double slack = m_step * 1e-9;
    for (int k = 0;; ++k) {
        const double tick = m_minimum + k * m_step;
        if (tick > m_maximum + slack)
            break;
        values.push_back(tick);
    }
    return values;
}

QStringList VerticalScale::tickLabels() const
{
    QStringList labels;
    for (double tick : tickValues())
        labels.append(formatTick(m_valueFormat, tick, locale()));
    return labels;
}

QSize VerticalScale::sizeHint() const
{
    if (m_sizeHint.isValid())
        return m_sizeHint;
    const QFontMetrics metrics = fontMetrics();
    int labelWidth = 0;
    const QStringList labels = tickLabels();
    for (const QString &label : labels)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
    const int width = barWidth(metrics) + tickLength(metrics) + 2 * gap(metrics) + labelWidth;
    const int height = metrics.height() * std::max<int>(4, labels.size() + 1);
    m_sizeHint = QSize(width, height);
    return m_sizeHint;
}

QSize VerticalScale::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {barWidth(metrics) + tickLength(metrics), metrics.height() * 3};
}

void VerticalScale::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange)
        rangeChanged();
    QWidget::changeEvent(event);
}

void VerticalScale::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();

    // Half a text line above and below, so the end labels are not cut off.
    const qreal top = metrics.height() / 2.0;
    const qreal bottom = height() - metrics.height() / 2.0;
    const qreal span = m_maximum - m_minimum;
    if (bottom <= top || span <= 0.0)
        return;
    const auto yOf = [&](double v) {
        return bottom - (v - m_minimum) / span * (bottom - top);
    };

    const int bar = barWidth(metrics);
    const QRectF groove(0.5, top, bar, bottom - top);
    painter.setPen(QPen(outlineColor, 1.0));
    painter.setBrush(grooveColor);
    painter.drawRect(groove);

    const double shown = std::clamp(m_value, m_minimum, m_maximum);
    const QRectF filled(groove.left(), yOf(shown), groove.width(), bottom - yOf(shown));
    const QColor fill = m_dimmed ? dimmedBarColor : barColor;
    QLinearGradient shade(filled.topLeft(), filled.topRight());
    shade.setColorAt(0.0, fill.lighter(140));
    shade.setColorAt(1.0, fill.darker(120));
    painter.fillRect(filled, shade);

    // The scale only displays, yet it is disabled: draw in the active colours, not greyed.
    const QColor textColor =
        m_dimmed ? dimmedTextColor : palette().color(QPalette::Active, QPalette::WindowText);
    painter.setPen(QPen(textColor, 1.0));
    const std::vector<double> ticks = tickValues();
    // With many ticks on a short scale, label only every n-th so the texts do not overlap.
    int labelEvery = 1;
    if (ticks.size() > 1) {
        const qreal pixelsPerTick = (bottom - top) / static_cast<qreal>(ticks.size() - 1);
        labelEvery = std::max(1, static_cast<int>(std::ceil(metrics.height() / pixelsPerTick)));
    }
    const qreal tickLeft = groove.right();
    const qreal labelLeft = tickLeft + tickLength(metrics) + gap(metrics);
    // A new value repaints the bar alone, which the labels are well clear of.
    const bool labelsShown = event->rect().right() >= labelLeft - 1;
    const QStringList labels = labelsShown ? tickLabels() : QStringList();
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        const qreal y = yOf(ticks[k]);
        const bool labelled = k % labelEvery == 0;
        const qreal length = labelled ? tickLength(metrics) : tickLength(metrics) / 2.0;
        painter.drawLine(QPointF(tickLeft, y), QPointF(tickLeft + length, y));
        if (labelled && labelsShown) {
            const QRectF box(labelLeft, y - metrics.height() / 2.0, width() - labelLeft,
                             metrics.height());
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, labels[static_cast<int>(k)]);
        }
    }
}
