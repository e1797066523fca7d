#pragma once

#include <QColor>
#include <QWidget>

// A round LED lamp: shows its on colour while on and its off colour while off. Its setters
// repaint only on a change.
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
    bool m_on = false;
    QColor m_onColor{"lime"};
    QColor m_offColor{"maroon"};
};
