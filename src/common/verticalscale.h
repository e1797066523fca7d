#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>

#include <vector>

// A vertical bar gauge that only displays: a bar filled from the minimum up to the value,
// tick marks every `step` from the minimum, and a label at each tick made by the value
// format (see formatTick) in the widget's locale. It is created disabled and takes no
// mouse or key input. Fonts and size follow the widget's font. Every setter repaints only
// on a change.
class VerticalScale : public QWidget
{
    Q_OBJECT
public:
    explicit VerticalScale(QWidget *parent = nullptr);

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    void setRange(double minimum, double maximum);

    double step() const { return m_step; }
    // A step of zero or less draws no tick marks.
    void setStep(double step);

    // Kept as given; the bar shows it clamped to the range.
    double value() const { return m_value; }
    void setValue(double value);

    QString valueFormat() const { return m_valueFormat; }
    void setValueFormat(const QString &format);

    // Grey bar and ticks for a value that no longer refreshes.
    bool isDimmed() const { return m_dimmed; }
    void setDimmed(bool dimmed);

    // The tick labels from the bottom up.
    QStringList tickLabels() const;
    // What a new value repaints: the bar, clear of the tick labels.
    QRect barArea() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::vector<double> tickValues() const;
    void rangeChanged();

    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_step = 10.0;
    double m_value = 0.0;
    bool m_dimmed = false;
    QString m_valueFormat = QStringLiteral("%g");
    // Layouts ask for the size hint again and again; the tick labels it is measured from
    // change only with the range, the format, the font or the locale.
    mutable QSize m_sizeHint;
};
