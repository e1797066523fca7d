/*
 * Draws logged series as per-column bands from minimum to maximum, with a line through the means,
 * over a time range, and turns mouse input into zoom, pan and cursor signals. setColumns stores
 * the range, column count, series and gaps. columnOf maps a time to one of m_columns columns and
 * xOfColumn maps a column to pixels, so every bucket lands on the column grid. Each series gets
 * its own value scale from its buckets. Its axis alternates between left and right, moving one
 * axisWidth outwards per pair, and plotAreaFor reserves that room. Wheel and drag leave the range
 * alone here; they emit zoomRequested and panRequested in plot fractions.
 */
#include "logchart.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t MinuteMs = 60 * 1000;
constexpr std::int64_t HourMs = 60 * MinuteMs;
constexpr std::int64_t DayMs = 24 * HourMs;
// A positive notch count gives 0.8 per notch; a negative one gives 1/0.8 = 1.25 per notch through
// pow's negative exponent.
constexpr double WheelStepZoom = 0.8;
// Pixels between points, on average, from which a series shows its points.
constexpr int SparsePointSpacing = 8;
constexpr int Margin = 8;
constexpr int TickLength = 4;
// The closest labelled ticks may come, in pixels.
constexpr int TimeTickSpacing = 110;
constexpr int ValueTickSpacing = 36;

std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    // Rounds up only for a positive remainder; truncating division already gives the ceiling for
    // negative a. Needs b > 0. E.g. 7,2 gives 3+1 = 4; -7,2 gives -3.
    return a / b + (a % b > 0 ? 1 : 0);
}

// Round times from `fromMs` up to `toMs`, at least `minStepMs` apart: whole minutes or hours
// of the local clock, local midnights, or the first days of months.
std::vector<std::int64_t> timeTicks(std::int64_t fromMs, std::int64_t toMs, std::int64_t minStepMs)
{
    std::vector<std::int64_t> ticks;
    // The first step at least minStepMs is taken; e.g. a minimum of 7 minutes picks 10 minutes.
    static constexpr std::array partsOfDay{
        MinuteMs, 2 * MinuteMs, 5 * MinuteMs, 10 * MinuteMs, 15 * MinuteMs, 30 * MinuteMs,
        HourMs,   2 * HourMs,   3 * HourMs,   6 * HourMs,    12 * HourMs};
    const auto partOfDay =
        std::find_if(partsOfDay.begin(), partsOfDay.end(),
                     [minStepMs](std::int64_t step) { return step >= minStepMs; });
    if (partOfDay != partsOfDay.end()) {
        const std::int64_t step = *partOfDay;
        // The UTC offset at fromMs moves the grid to local time: fromMs+offset is rounded up to a
        // step multiple and the offset is taken off again. E.g. with +1 h and a 6 h step, ticks
        // fall at local 00, 06, 12 and 18.
        const std::int64_t offset =
            std::int64_t(QDateTime::fromMSecsSinceEpoch(fromMs).offsetFromUtc()) * 1000;
        for (std::int64_t tick = ceilDiv(fromMs + offset, step) * step - offset; tick < toMs;
             tick += step)
            ticks.push_back(tick);
        return ticks;
    }
    // Walks dates from `date`, each at its local midnight, skipping those before fromMs and
    // stopping at the first at or after toMs; next must move forward or the loop never ends.
    const auto addTicks = [&](QDate date, auto next) {
        for (;; date = next(date)) {
            const std::int64_t tick = date.startOfDay().toMSecsSinceEpoch();
            if (tick >= toMs)
                return;
            if (tick >= fromMs)
                ticks.push_back(tick);
        }
    };
    const QDate first = QDateTime::fromMSecsSinceEpoch(fromMs).date();
    // Day steps are counted from fromMs's own date, not aligned to weeks.
    static constexpr std::array days{1, 2, 7, 14};
    const auto dayStep = std::find_if(days.begin(), days.end(),
                                      [minStepMs](int n) { return n * DayMs >= minStepMs; });
    if (dayStep != days.end()) {
        addTicks(first, [n = *dayStep](QDate date) { return date.addDays(n); });
        return ticks;
    }
    static constexpr std::array months{1, 2, 3, 6, 12};
    // A month is counted as 30 days when the step is chosen.
    const auto monthStep = std::find_if(months.begin(), months.end(),
                                        [minStepMs](int n) { return n * 30 * DayMs >= minStepMs; });
    // Past 12 such months the step is whole years in months; e.g. a minimum of 800 days gives
    // ceilDiv 3, so 36 months.
    const int step =
        monthStep != months.end() ? *monthStep : 12 * int(ceilDiv(minStepMs, 365 * DayMs));
    // Months that divide a year start at January, so the ticks stay put while the range moves.
    const int aligned = step <= 12 ? (first.month() - 1 + step - 1) / step * step + 1 : 1;
    // For steps up to 12, aligned is the first month that is a step multiple from January; e.g.
    // step 3 with first in May gives (4+2)/3*3+1 = 7, July. Longer steps start in January of
    // first's year.
    addTicks(QDate(first.year(), 1, 1).addMonths(aligned - 1),
             [step](QDate date) { return date.addMonths(step); });
    return ticks;
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double niceStep(double raw)
{
    // Also catches NaN, which compares false.
    if (!(raw > 0))
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    // E.g. raw 0.037: magnitude 0.01, fraction 3.7, so the step is 0.05.
    return magnitude * (fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10);
}

} // namespace

LogChart::LogChart(QWidget *parent)
    : QWidget(parent)
{
    // Delivers moves without a button held, for the cursor line.
    setMouseTracking(true);
    // paintEvent fills the whole widget first, so Qt need not erase the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(300, 200);
}

QColor LogChart::colorOf(std::size_t series)
{
    static constexpr std::array<QRgb, 11> colors{0x209fdf, 0x99ca53, 0xf6a625, 0x6d5fd5,
                                                 0xbf593e, 0x2e8b57, 0xc71585, 0x8b4513,
                                                 0x4682b4, 0x808000, 0xdc143c};
    // Colours repeat from the twelfth series on.
    return QColor::fromRgb(colors[series % colors.size()]);
}

int LogChart::axisWidth() const
{
    const QFontMetrics metrics = fontMetrics();
    // Room for a value label the width of the sample text, the tick, the rotated title's line
    // height and spacing; every axis uses this width.
    return metrics.horizontalAdvance(QStringLiteral("-8888.888")) + TickLength + metrics.height() +
           6;
}

QRect LogChart::plotAreaFor(std::size_t seriesCount) const
{
    const int axes = int(seriesCount);
    // Even-indexed series take left axes and odd ones right: with 3 series, left gets (3+1)/2 = 2
    // axes and right 3/2 = 1.
    const int left = Margin + (axes + 1) / 2 * axisWidth();
    const int right = Margin + axes / 2 * axisWidth();
    const int line = fontMetrics().height();
    // Room for the top tick label above, and the time labels and the legend below.
    const int top = Margin + line / 2;
    const int bottom = TickLength + line + Margin + line + Margin;
    // At least 1 pixel each way, so divisions by the plot's width or height never see zero.
    return QRect(left, top, std::max(1, width() - left - right),
                 std::max(1, height() - top - bottom));
}

int LogChart::columnsFor(std::size_t seriesCount) const
{
    // One column per pixel of the plot width that the given series count leaves.
    return plotAreaFor(seriesCount).width();
}

void LogChart::setColumns(std::int64_t fromMs, std::int64_t toMs, int columns,
                          std::vector<LogChartSeries> series, std::vector<LogGap> gaps)
{
    m_fromMs = fromMs;
    // toMs is raised to fromMs+1 and columns to 1, so columnOf, timeAt and xOfColumn never divide
    // by zero.
    m_toMs = std::max(toMs, fromMs + 1);
    m_columns = std::max(1, columns);
    m_series = std::move(series);
    m_gaps = std::move(gaps);
    update();
}

const LogGap *LogChart::gapAt(int column) const
{
    const auto gap = std::find_if(m_gaps.begin(), m_gaps.end(), [&](const LogGap &g) {
        // Column bounds are inclusive at both ends; the first matching gap wins.
        return columnOf(g.fromMs) <= column && column <= columnOf(g.toMs);
    });
    return gap != m_gaps.end() ? &*gap : nullptr;
}

QColor LogChart::gapColor()
{
    return QColor::fromRgb(0xb0b0b0);
}

std::optional<int> LogChart::columnAt(int x) const
{
    const QRect plot = plotArea();
    // Outside the plot's horizontal extent there is no column.
    if (x < plot.left() || x > plot.right())
        return std::nullopt;
    // Scales the pixel offset to m_columns in 64 bits; with columns equal to the plot width this
    // is x - left.
    return int(std::int64_t(x - plot.left()) * m_columns / plot.width());
}

std::int64_t LogChart::columnOf(std::int64_t timeMs) const
{
    // Truncates toward zero, so a time less than one column before m_fromMs still maps to column
    // 0.
    return (timeMs - m_fromMs) * m_columns / (m_toMs - m_fromMs);
}

std::int64_t LogChart::timeAt(int x) const
{
    return m_fromMs + std::int64_t(double(m_toMs - m_fromMs) * plotFraction(x));
}

double LogChart::plotFraction(int x) const
{
    const QRect plot = plotArea();
    // Not clamped: left of the plot gives a negative fraction, right of it more than 1.
    return double(x - plot.left()) / plot.width();
}

double LogChart::xOfColumn(std::int64_t column, const QRect &plot) const
{
    return plot.left() + double(column) * plot.width() / m_columns;
}

double LogChart::yOf(double value, const Scale &scale, const QRect &plot) const
{
    // Higher values map upwards; scale.high lands on plot.top().
    return plot.top() + (scale.high - value) / (scale.high - scale.low) * plot.height();
}

LogChart::Scale LogChart::scaleFor(const std::vector<LogBucket> &buckets) const
{
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (const LogBucket &bucket : buckets) {
        low = std::min(low, bucket.minimum);
        high = std::max(high, bucket.maximum);
    }
    // With no buckets low stays above high, so the scale falls back to 0..1.
    if (low > high) {
        low = 0;
        high = 1;
    }
    // 5% padding on each side, at least 0.01 so a flat series still has a range; e.g. 10..20
    // becomes 9.5..20.5.
    const double margin = std::max((high - low) * 0.05, 0.01);
    low -= margin;
    high += margin;
    // Aims for a tick about every ValueTickSpacing pixels, at least two.
    const int ticks = std::max(2, plotArea().height() / ValueTickSpacing);
    const double step = niceStep((high - low) / ticks);
    // Decimals follow the step: 0.05 gives -floor(-1.30) = 2, 5 gives 0. The 1e-9 keeps a step of
    // 0.1 that computes just under -1 from giving 2 decimals.
    return {low, high, step, std::max(0, int(-std::floor(std::log10(step) + 1e-9)))};
}

QPointF LogChart::pointOf(std::size_t series, const LogBucket &bucket) const
{
    const QRect plot = plotArea();
    const double columnWidth = double(plot.width()) / m_columns;
    // x is the centre of the bucket's column, y its mean on the series' own scale.
    return {xOfColumn(columnOf(bucket.timeMs), plot) + columnWidth / 2,
            yOf(bucket.mean, scaleFor(m_series.at(series).buckets), plot)};
}

void LogChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QRect plot = plotArea();
    drawTimeAxis(painter, plot);
    for (std::size_t i = 0; i < m_series.size(); ++i)
        drawValueAxis(painter, plot, i);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(plot.adjusted(-1, -1, 0, 0));

    painter.save();
    // Gaps and series are clipped to the plot; axes, legend and cursor line are drawn outside the
    // clip.
    painter.setClipRect(plot);
    drawGaps(painter, plot);
    for (std::size_t i = 0; i < m_series.size(); ++i)
        drawSeries(painter, plot, i);
    painter.restore();
    const bool empty = std::all_of(m_series.begin(), m_series.end(),
                                   [](const LogChartSeries &s) { return s.buckets.empty(); });
    // The placeholder shows only when series exist, all are empty, and no gap explains the
    // emptiness.
    if (empty && !m_series.empty() && m_gaps.empty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(plot, Qt::AlignCenter, tr("No values logged in this range"));
    }
    drawLegend(painter);
    if (m_cursorX) {
        painter.setPen(QPen(Qt::darkGray, 0, Qt::DashLine));
        painter.drawLine(*m_cursorX, plot.top(), *m_cursorX, plot.bottom());
    }
}

void LogChart::drawTimeAxis(QPainter &painter, const QRect &plot) const
{
    const std::int64_t span = m_toMs - m_fromMs;
    // Spans over two days drop the time of day from the tick labels.
    const QString format =
        span > 2 * DayMs ? QStringLiteral("dd.MM.yy") : QStringLiteral("dd.MM. HH:mm");
    const QFontMetrics metrics = fontMetrics();
    const int labelTop = plot.bottom() + TickLength + 1;
    for (const std::int64_t tick :
         timeTicks(m_fromMs, m_toMs, span * TimeTickSpacing / plot.width())) {
        const int x = plot.left() + int(double(tick - m_fromMs) * plot.width() / double(span));
        painter.setPen(palette().color(QPalette::Midlight));
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(palette().color(QPalette::Text));
        painter.drawLine(x, plot.bottom(), x, plot.bottom() + TickLength);
        const QString label = QDateTime::fromMSecsSinceEpoch(tick).toString(format);
        const int labelWidth = metrics.horizontalAdvance(label);
        // Clamped into the widget so that labels near the edges are not cut off.
        const int left = std::clamp(x - labelWidth / 2, 0, std::max(0, width() - labelWidth));
        painter.drawText(QRect(left, labelTop, labelWidth, metrics.height()), Qt::AlignCenter,
                         label);
    }
}

void LogChart::drawValueAxis(QPainter &painter, const QRect &plot, std::size_t series) const
{
    const Scale scale = scaleFor(m_series[series].buckets);
    // Even series on the left, odd on the right; each pair sits one axisWidth further out.
    const bool left = series % 2 == 0;
    const int outwards = int(series / 2) * axisWidth();
    const int axisX = left ? plot.left() - 1 - outwards : plot.right() + 1 + outwards;
    const QFontMetrics metrics = fontMetrics();
    const QColor color = colorOf(series).darker(130);
    // The label column is what axisWidth leaves after tick, title line and spacing.
    const int labelWidth = axisWidth() - TickLength - metrics.height() - 6;

    painter.setPen(color);
    painter.drawLine(axisX, plot.top(), axisX, plot.bottom());
    // Counted in steps, so that no sum of rounded steps shows zero as "-0.0".
    for (auto step = std::int64_t(std::ceil(scale.low / scale.step));
         double(step) * scale.step <= scale.high; ++step) {
        const double value = double(step) * scale.step;
        const int y = int(std::lround(yOf(value, scale, plot)));
        // Only the first series draws horizontal grid lines, so grids of different scales do not
        // mix.
        if (series == 0) {
            painter.setPen(palette().color(QPalette::Midlight));
            painter.drawLine(plot.left(), y, plot.right(), y);
            painter.setPen(color);
        }
        const int labelX = left ? axisX - TickLength - 2 - labelWidth : axisX + TickLength + 2;
        painter.drawText(QRect(labelX, y - metrics.height() / 2, labelWidth, metrics.height()),
                         (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                         QString::number(value, 'f', scale.decimals));
    }
    // The name along the axis, on its outer side.
    painter.save();
    // The rotated title sits near the outer edge of this axis's band.
    const int titleX = left ? axisX - axisWidth() + 2 : axisX + axisWidth() - 2;
    painter.translate(titleX, plot.center().y());
    painter.rotate(left ? -90 : 90);
    painter.drawText(QRect(-plot.height() / 2, 0, plot.height(), metrics.height()), Qt::AlignCenter,
                     m_series[series].name);
    painter.restore();
}

void LogChart::drawGaps(QPainter &painter, const QRect &plot) const
{
    const QFontMetrics metrics = fontMetrics();
    const QString label = tr("not recorded");
    for (const LogGap &gap : m_gaps) {
        // At least a column wide, so that a gap of a few cycles still shows.
        const double left = xOfColumn(columnOf(std::max(gap.fromMs, m_fromMs)), plot);
        const double right =
            std::max(xOfColumn(columnOf(std::min(gap.toMs, m_toMs)) + 1, plot), left + 1);
        const QRectF area(left, plot.top(), right - left, plot.height());
        painter.fillRect(area, QBrush(gapColor(), Qt::BDiagPattern));
        // The label is drawn only where the hatched area is at least its width plus 4 pixels.
        if (metrics.horizontalAdvance(label) + 4 <= area.width()) {
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(area.adjusted(2, 2, -2, -2), Qt::AlignHCenter | Qt::AlignTop, label);
        }
    }
}

void LogChart::drawSeries(QPainter &painter, const QRect &plot, std::size_t series) const
{
    const std::vector<LogBucket> &buckets = m_series[series].buckets;
    if (buckets.empty())
        return;
    const Scale scale = scaleFor(buckets);
    // At least one pixel, so bands stay visible when columns outnumber pixels.
    const double columnWidth = std::max(1.0, double(plot.width()) / m_columns);
    // The band as one upright line per column, drawn in one go: a fill per column cost ten
    // times as much.
    QList<QLineF> band;
    band.reserve(qsizetype(buckets.size()));
    QPolygonF means;
    means.reserve(qsizetype(buckets.size()));
    for (const LogBucket &bucket : buckets) {
        const double x = xOfColumn(columnOf(bucket.timeMs), plot) + columnWidth / 2;
        const double top = yOf(bucket.maximum, scale, plot);
        const double bottom = yOf(bucket.minimum, scale, plot);
        // At least one pixel tall, so a bucket whose minimum equals its maximum still shows.
        band.append(QLineF(x, top, x, std::max(bottom, top + 1)));
        means.append({x, yOf(bucket.mean, scale, plot)});
    }
    QColor bandColor = colorOf(series);
    bandColor.setAlpha(60);
    // A flat cap at the column's width turns each line into a column-wide bar.
    painter.setPen(QPen(bandColor, columnWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(band);
    // A line between points far apart says little, and one point alone draws nothing; smooth
    // edges only pay where the points are few.
    const bool sparse = buckets.size() * SparsePointSpacing < std::size_t(m_columns);
    painter.setRenderHint(QPainter::Antialiasing, sparse);
    painter.setPen(QPen(colorOf(series), sparse ? 1.5 : 1));
    painter.drawPolyline(means);
    if (sparse) {
        painter.setBrush(colorOf(series));
        for (const QPointF &point : means)
            painter.drawEllipse(point, 2.5, 2.5);
        painter.setBrush(Qt::NoBrush);
    }
    // Reset so that later drawing with this painter is not antialiased.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void LogChart::drawLegend(QPainter &painter) const
{
    const QFontMetrics metrics = fontMetrics();
    const int top = height() - Margin - metrics.height();
    int x = plotArea().left();
    for (std::size_t i = 0; i < m_series.size(); ++i) {
        const QRect swatch(x, top + metrics.height() / 2 - 5, 18, 10);
        QColor band = colorOf(i);
        band.setAlpha(60);
        painter.fillRect(swatch, band);
        painter.setPen(QPen(colorOf(i), 2));
        painter.drawLine(swatch.left(), swatch.center().y(), swatch.right(), swatch.center().y());
        painter.setPen(palette().color(QPalette::Text));
        const int textWidth = metrics.horizontalAdvance(m_series[i].name);
        painter.drawText(QRect(swatch.right() + 5, top, textWidth, metrics.height()),
                         Qt::AlignVCenter, m_series[i].name);
        // Entries run left to right from the plot's left edge, with no wrapping.
        x = swatch.right() + 5 + textWidth + 16;
    }
}

void LogChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Emitted after the base handling, so columnsFor can be asked again for the new size.
    emit resized();
}

void LogChart::wheelEvent(QWheelEvent *event)
{
    // One step per 120 units, a standard wheel notch; smaller deltas from fine-grained devices
    // round to zero and emit nothing.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        emit zoomRequested(std::pow(WheelStepZoom, steps),
                           plotFraction(int(event->position().x())));
    event->accept();
}

void LogChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragX = int(event->position().x());
    event->accept();
}

void LogChart::mouseMoveEvent(QMouseEvent *event)
{
    const int x = int(event->position().x());
    const bool overPlot = plotArea().contains(event->position().toPoint());
    // Leaving the plot clears the line; cursorMoved is emitted only over the plot.
    moveCursorLine(overPlot ? std::optional(x) : std::nullopt);
    if (overPlot)
        emit cursorMoved(x);
    event->accept();
}

void LogChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragX || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Press minus release: a drag from 25% to 50% of the plot emits -0.25. The drag start is
    // cleared either way.
    const double moved = plotFraction(*std::exchange(m_dragX, std::nullopt)) -
                         plotFraction(int(event->position().x()));
    // A release at the press position emits nothing.
    if (moved != 0)
        emit panRequested(moved);
    event->accept();
}

void LogChart::leaveEvent(QEvent *event)
{
    moveCursorLine(std::nullopt);
    QWidget::leaveEvent(event);
}

void LogChart::moveCursorLine(std::optional<int> x)
{
    // An unchanged position returns without a repaint.
    if (x == m_cursorX)
        return;
    // Only the strips under the old and the new line are painted again.
    const QRect plot = plotArea();
    for (const std::optional<int> &at : {m_cursorX, x}) {
        if (at)
            update(*at, plot.top(), 1, plot.height());
    }
    m_cursorX = x;
}
