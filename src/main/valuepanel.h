#pragma once

#include <map>
#include <QFrame>
#include <QString>
#include <span>
#include <vector>

class QLabel;
enum class Device;
class VerticalScale;

// One measured value on a panel: its heading, its scale and its value label, named after
// the scale (Chart5 ...) and the label (Label16 ...) so the refresh can find them.
struct Gauge
{
    int chart;
    int label;
    QString heading;
    QString placeholder;
    bool visible = true;
};

// The gauges of the meter's or the controller's panel, in the main window or enlarged.
std::vector<Gauge> gaugesOf(Device device, bool enlarged);

// A row of gauges. The main window's meter and controller panels and the enlarged windows
// are all made of it. A click anywhere on the panel emits clicked().
class ValuePanel : public QFrame
{
    Q_OBJECT
public:
    ValuePanel(std::span<const Gauge> gauges, int valuePointSize, int scalePointSize,
               QWidget *parent = nullptr);

    // Null for a chart or label this panel does not carry.
    VerticalScale *scale(int chart) const;
    QLabel *valueLabel(int label) const;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::map<int, VerticalScale *> m_scales;
    std::map<int, QLabel *> m_labels;
};

// Colours of the value labels.
inline constexpr QRgb ValueColor = 0xFF008080;
inline constexpr QRgb NegativeValueColor = 0xFFFF0000;
inline constexpr QRgb HighlightColor = 0xFFFFFF00;

void setTextColor(QLabel *label, QRgb color);
QRgb textColor(const QLabel *label);
