#pragma once

#include "measurementlog.h"

#include <QChartView>
#include <QWidget>

#include <cstdint>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QGraphicsLineItem;
class QLabel;
class QListWidget;

// A chart view that turns the wheel into zooming and a drag into panning along the time axis,
// and reports where the mouse is for the cursor. The window works out the new range and asks
// the log for it again, so every zoom level is drawn at the view's own resolution.
class LogChartView : public QChartView
{
    Q_OBJECT
public:
    using QChartView::QChartView;

signals:
    // Shrink (factor < 1) or widen the shown time around the fraction `at` of the plot width.
    void zoomRequested(double factor, double at);
    // Move the shown time by `fraction` of its width; positive moves towards later times.
    void panRequested(double fraction);
    void cursorMoved(QPointF position);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double plotFraction(double x) const;

    bool m_dragging = false;
    double m_dragX = 0;
};

// The long-term log as a chart: the chosen quantities over a chosen time range, each a band
// from minimum to maximum with its mean as a line, and the shown range exported as CSV.
class MeasurementLogWindow : public QWidget
{
    Q_OBJECT
public:
    enum RangeChoice { LastHour, LastDay, LastWeek, LastMonth, LastYear, FromTo };

    explicit MeasurementLogWindow(MeasurementLog &log, QWidget *parent = nullptr);

    std::int64_t shownFromMs() const { return m_fromMs; }
    std::int64_t shownToMs() const { return m_toMs; }
    // The columns the shown range is gathered into: one per pixel of the plot.
    int shownColumns() const;
    // Draws `fromMs` to `toMs` again from the log.
    void showRange(std::int64_t fromMs, std::int64_t toMs);
    // Writes the shown range; on failure the old file stays and `errorText` says why.
    bool exportShownRange(const QString &path, QString *errorText) const;

private:
    void applyRangeChoice();
    void followNewValues(std::int64_t storedAtMs);
    void redraw();
    void redrawForNewWidth(const QRectF &plot);
    void zoom(double factor, double at);
    void pan(double fraction);
    void showCursor(QPointF position);
    void exportClicked();
    std::vector<std::size_t> chosenQuantities() const;

    MeasurementLog &m_log;
    QListWidget *m_quantityList;
    QComboBox *m_rangeBox;
    QDateTimeEdit *m_fromEdit;
    QDateTimeEdit *m_toEdit;
    LogChartView *m_view;
    QLabel *m_cursorLabel;
    QGraphicsLineItem *m_cursorLine = nullptr;

    std::int64_t m_fromMs = 0;
    std::int64_t m_toMs = 0;
    // When the newest values shown were stored.
    std::int64_t m_lastStoredMs;
    std::vector<std::size_t> m_shownQuantities;
    std::vector<std::vector<LogBucket>> m_shownBuckets;
    int m_drawnColumns = 0;
    bool m_redrawQueued = false;
};
