#pragma once

#include <map>
#include <QFrame>
#include <QString>
#include <QTimer>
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

// Colours of the value labels.
inline constexpr QRgb ValueColor = 0xFF008080;
inline constexpr QRgb NegativeValueColor = 0xFFFF0000;
inline constexpr QRgb HighlightColor = 0xFFFFFF00;
// How long a changed value flashes in the highlight colour.
inline constexpr int HighlightMs = 5;

// A row of gauges. The main window's meter and controller panels and the enlarged windows
// are all made of it. A click anywhere on the panel, or Enter or Space while it has the
// focus, emits clicked().
class ValuePanel : public QFrame
{
    Q_OBJECT
public:
    ValuePanel(std::span<const Gauge> gauges, int valuePointSize, int scalePointSize,
               QWidget *parent = nullptr);

    // Null for a chart or label this panel does not carry.
    VerticalScale *scale(int chart) const;
    QLabel *valueLabel(int label) const;

    // The setters below are called every display tick and poll cycle: each repaints only
    // what changed, and does nothing for a label the panel does not carry.
    void setValueText(int label, const QString &text);
    // The value's colour, and whether it no longer refreshes: then it is in italics with
    // `staleTip` as its tool tip, and its scale is dimmed with it. A change ends the value's
    // highlight.
    void setValueLook(int label, QRgb color, bool stale, const QString &staleTip = QString());
    // Shows the value in the highlight colour for HighlightMs. The highlights of a poll
    // cycle's answers end together, after the last one began, on one timer, so they cost
    // one repaint rather than one per value.
    void highlight(int label);
    bool highlighted(int label) const;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct ValueView
    {
        QLabel *label;
        VerticalScale *scale;
        // The colour the value shows once its highlight ends.
        QRgb color = ValueColor;
        bool stale = false;
        QString staleTip = QString();
        bool highlighted = false;
    };
    void endHighlights();

    std::map<int, VerticalScale *> m_scales;
    std::map<int, ValueView> m_values;
    QTimer m_highlightEnd;
};

void setTextColor(QLabel *label, QRgb color);
QRgb textColor(const QLabel *label);

// Shows a label in `color`, and in italics with `staleTip` as its tool tip while `stale`;
// only a change repaints.
void setStaleLook(QLabel *label, QRgb color, bool stale, const QString &staleTip);
