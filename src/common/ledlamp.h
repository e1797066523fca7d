#pragma once

#include <map>

#include <QColor>
#include <QPixmap>
#include <QWidget>

// A round LED lamp: shows its on colour while on and its off colour while off. Its setters
// repaint only on a change; a lamp that flashes, or takes a highlight colour for a moment,
// paints the picture it drew for that colour before.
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

    // A lamp shows a handful of colours: its on and off, stale and highlight colours.
    static constexpr std::size_t MaxPicturesKept = 8;

    bool m_on = false;
    // The lamp as drawn at its size in each colour it has shown.
    std::map<QRgb, QPixmap> m_drawn;
    QSize m_drawnSize;
    qreal m_drawnRatio = 0;
    QColor m_onColor{"lime"};
    QColor m_offColor{"maroon"};
};
