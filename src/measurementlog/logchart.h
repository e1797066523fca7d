#pragma once

#include "logstore.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

// One quantity as the chart draws it.
struct LogChartSeries
{
    QString name;
    std::vector<LogBucket> buckets;
};

// The log's columns drawn with a painter, one pixel column per column of the log: per quantity
// a band from minimum to maximum with the mean as a line over it, and a value axis of its own,
// the first left of the plot, the next right, and so on outwards. Drawing costs as much as the
// plot is wide, however many rows the columns gathered.
// The wheel asks for a zoom and a drag for a pan along the time axis; whoever shows the chart
// works out the new range and asks the log for it, so every zoom level is drawn at the plot's
// own resolution. Spans whose cycles could not be recorded are hatched and marked "not
// recorded", unlike a time without polling, which stays empty.
class LogChart : public QWidget
{
    Q_OBJECT
public:
    explicit LogChart(QWidget *parent = nullptr);

    // The plot's width in pixels once `seriesCount` value axes stand beside it: the number of
    // columns to ask the log for.
    int columnsFor(std::size_t seriesCount) const;

    // Shows `series` from `fromMs` up to `toMs`, gathered into `columns` columns, with `gaps`.
    void setColumns(std::int64_t fromMs, std::int64_t toMs, int columns,
                    std::vector<LogChartSeries> series, std::vector<LogGap> gaps = {});
    const std::vector<LogChartSeries> &series() const { return m_series; }
    const std::vector<LogGap> &gaps() const { return m_gaps; }
    // The gap drawn over `column`, if any.
    const LogGap *gapAt(int column) const;
    static QColor gapColor();
    std::int64_t fromMs() const { return m_fromMs; }
    std::int64_t toMs() const { return m_toMs; }

    QRect plotArea() const { return plotAreaFor(m_series.size()); }
    // The column under `x`, if `x` lies over the plot.
    std::optional<int> columnAt(int x) const;
    // The column that holds `timeMs`.
    std::int64_t columnOf(std::int64_t timeMs) const;
    // The time under `x`.
    std::int64_t timeAt(int x) const;
    // Where the mean of `bucket` of the series numbered `series` is drawn.
    QPointF pointOf(std::size_t series, const LogBucket &bucket) const;
    static QColor colorOf(std::size_t series);

signals:
    // Shrink (factor < 1) or widen the shown time around the fraction `at` of the plot width.
    void zoomRequested(double factor, double at);
    // Move the shown time by `fraction` of its width; positive moves towards later times.
    void panRequested(double fraction);
    void cursorMoved(int x);
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // A value axis: its ends, and the distance and decimals of its labelled ticks.
    struct Scale
    {
        double low;
        double high;
        double step;
        int decimals;
    };

    QRect plotAreaFor(std::size_t seriesCount) const;
    int axisWidth() const;
    double plotFraction(int x) const;
    double xOfColumn(std::int64_t column, const QRect &plot) const;
    double yOf(double value, const Scale &scale, const QRect &plot) const;
    Scale scaleFor(const std::vector<LogBucket> &buckets) const;
    void drawTimeAxis(QPainter &painter, const QRect &plot) const;
    void drawValueAxis(QPainter &painter, const QRect &plot, std::size_t series) const;
    void drawSeries(QPainter &painter, const QRect &plot, std::size_t series) const;
    void drawLegend(QPainter &painter) const;
    void drawGaps(QPainter &painter, const QRect &plot) const;
    void moveCursorLine(std::optional<int> x);

    std::int64_t m_fromMs = 0;
    std::int64_t m_toMs = 1;
    int m_columns = 1;
    std::vector<LogChartSeries> m_series;
    std::vector<LogGap> m_gaps;
    std::optional<int> m_cursorX;
    std::optional<int> m_dragX;
};
