#pragma once

#include <QChartView>
#include <span>

class QLineSeries;

// An area chart of the 24 history points, x = 0 to 23, without legend or title. Its axis
// labels follow the widget's locale.
class HistoryChart : public QChartView
{
    Q_OBJECT
public:
    HistoryChart(const QString &name, QWidget *parent = nullptr);

    template<typename T> void setPoints(std::span<const T> values)
    {
        QList<double> points;
        points.reserve(qsizetype(values.size()));
        for (const T value : values)
            points.append(double(value));
        setPoints(points);
    }
    void setPoints(const QList<double> &values);

    QList<double> points() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    QLineSeries *m_line;
};
