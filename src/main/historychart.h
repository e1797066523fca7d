#pragma once

#include <optional>
#include <QList>
#include <QWidget>

// An area chart of the history points, numbered 0 to 23 from the oldest, without legend or
// title. A point without a reading leaves a gap. The value axis follows the points read, so
// the slow changes of a tank's water stay visible, with ticks at round values (steps of 1, 2,
// 2.5 or 5 times a power of ten); its labels follow the widget's locale. Drawn
// by hand: nineteen of these fill the history tabs, and each must cost little to make and
// to repaint.
class HistoryChart : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryChart(const QString &name, QWidget *parent = nullptr);

    void setPoints(const QList<std::optional<double>> &values);
    QList<std::optional<double>> points() const { return m_points; }

    // The labels it draws: the value axis from the top down, then the point numbers.
    QStringList axisLabels() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The value axis runs from tick 0 at firstStep * step up `intervals` steps; no step while
    // no point has a reading.
    struct Axis
    {
        double firstStep = 0;
        double step = 0;
        int intervals = 0;
    };
    struct Layout;

    // The fewest round ticks, at most five intervals, that hold low to high.
    static Axis roundAxis(double low, double high);
    Layout layout() const;
    double tickValue(int tick) const;
    QString valueLabel(int tick) const;

    QList<std::optional<double>> m_points;
    Axis m_axis;
};
