#pragma once

#include "measurementlog.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

class LogChart;
class LogFetch;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;

// The long-term log as a chart: the chosen quantities over a chosen time range, each a band
// from minimum to maximum with its mean as a line, and the shown range exported as CSV. The
// columns are fetched on the log's thread; the chart shows the last range it got until those
// of the range asked for last arrive.
class MeasurementLogWindow : public QWidget
{
    Q_OBJECT
public:
    enum RangeChoice { LastHour, LastDay, LastWeek, LastMonth, LastYear, FromTo };
    // A range that follows new values is drawn again at most once this often.
    static constexpr int FollowMs = 5000;

    explicit MeasurementLogWindow(MeasurementLog &log, QWidget *parent = nullptr);

    // The range asked for last.
    std::int64_t shownFromMs() const { return m_fromMs; }
    std::int64_t shownToMs() const { return m_toMs; }
    // The columns the range is gathered into: one per pixel of the plot.
    int shownColumns() const;
    // Draws `fromMs` to `toMs` again from the log, once its columns are fetched.
    void showRange(std::int64_t fromMs, std::int64_t toMs);
    // Writes the columns drawn; on failure the old file stays and `errorText` says why.
    bool exportShownRange(const QString &path, QString *errorText) const;

signals:
    // The columns of the range asked for last are in the chart.
    void columnsDrawn();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyRangeChoice();
    void newValuesStored(std::int64_t storedAtMs);
    void followWhenDue();
    void followNewValues();
    void redraw();
    void redrawForNewWidth();
    void draw(const LogQuery &query, const LogColumns &columns, const std::vector<LogGap> &gaps);
    void zoom(double factor, double at);
    void pan(double fraction);
    void showCursor(int x);
    void exportClicked();
    std::vector<std::size_t> chosenQuantities() const;

    MeasurementLog &m_log;
    LogFetch *m_fetch;
    QListWidget *m_quantityList;
    QComboBox *m_rangeBox;
    QDateTimeEdit *m_fromEdit;
    QDateTimeEdit *m_toEdit;
    LogChart *m_chart;
    QLabel *m_cursorLabel;

    std::int64_t m_fromMs = 0;
    std::int64_t m_toMs = 0;
    // When the newest values shown were stored, and the newest stored.
    std::int64_t m_lastStoredMs;
    std::int64_t m_newestStoredMs;
    // A cycle comes every second or so: a range that follows new values moves on at most once
    // per FollowMs of the log's clock, and not while the window is hidden or minimised.
    std::int64_t m_followedAtMs = 0;
    QTimer m_followPause;
    bool m_followPending = false;
    // The columns asked for last, and those drawn.
    int m_askedColumns = 0;
    LogQuery m_drawn;
    LogColumns m_drawnColumns;
};
