#pragma once

#include <optional>
#include <QList>
#include <QWidget>

// An area chart of the history points, numbered 0 to 23 from the oldest, without legend or
// title. A point without a reading leaves a gap. The value axis follows the points, so the
// slow changes of a tank's water stay visible; its labels follow the widget's locale. Drawn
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
    struct Layout;
    Layout layout() const;
    QString valueLabel(double value) const;

    QList<std::optional<double>> m_points;
    double m_low = 0;
    double m_high = 0;
};
