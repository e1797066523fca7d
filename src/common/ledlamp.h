#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// A round LED lamp: shows its on colour while on and its off colour while off. Its setters
// repaint only on a change; a lamp flashing with the link's traffic paints the picture it drew
// for the colour before.
class LedLamp : public QWidget
{
    Q_OBJECT
public:
    explicit LedLamp(QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QColor onColor() const { return m_onColor; }
    void setOnColor(const QColor &color);
    QColor offColor() const { return m_offColor; }
    void setOffColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawLamp(QPixmap &target, const QColor &color) const;

    bool m_on = false;
    // The lamp drawn in the on and the off colour at its size, once each is needed.
    QPixmap m_drawnOn;
    QPixmap m_drawnOff;
    QColor m_onColor{"lime"};
    QColor m_offColor{"maroon"};
};
