/*
 * Paints the lamp as a shaded circle and keeps one pixmap per colour at the widget's current size
 * and pixel ratio. A colour the lamp has shown before is repainted from that cache instead of
 * being drawn again.
 */
#include "ledlamp.h"

#include <QPainter>
#include <QRadialGradient>

LedLamp::LedLamp(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void LedLamp::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

void LedLamp::setOnColor(const QColor &color)
{
    if (m_onColor == color)
        return;
    m_onColor = color;
    if (m_on)
        update();
}

void LedLamp::setOffColor(const QColor &color)
{
    if (m_offColor == color)
        return;
    m_offColor = color;
    if (!m_on)
        update();
}

QSize LedLamp::sizeHint() const
{
    return {18, 18};
}

QSize LedLamp::minimumSizeHint() const
{
    return {6, 6};
}

void LedLamp::paintEvent(QPaintEvent *)
{
    const QColor &color = m_on ? m_onColor : m_offColor;
    const qreal ratio = devicePixelRatioF();
    // A new size or pixel ratio makes every kept picture stale. The cache is also emptied once it
    // holds more than MaxPicturesKept pictures, so a lamp fed many colours stays bounded.
    if (m_drawnSize != size() || m_drawnRatio != ratio || m_drawn.size() > MaxPicturesKept) {
        m_drawn.clear();
        m_drawnSize = size();
        m_drawnRatio = ratio;
    }
    QPixmap &drawn = m_drawn[color.rgba()];
    if (drawn.isNull()) {
        // The pixmap is sized in device pixels so it stays sharp on dense screens: an 18×18 lamp
        // at ratio 2 gets a 36×36 pixmap.
        drawn = QPixmap(size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        drawLamp(drawn, color);
    }
    QPainter(this).drawPixmap(0, 0, drawn);
}

void LedLamp::drawLamp(QPixmap &target, const QColor &color) const
{
    // One pixel less than the shorter side keeps the 1-pixel pen inside the widget. A widget 1
    // pixel wide or high draws nothing.
    const qreal diameter = std::min(width(), height()) - 1.0;
    if (diameter <= 0)
        return;
    const QRectF circle(QPointF((width() - diameter) / 2.0, (height() - diameter) / 2.0),
                        QSizeF(diameter, diameter));

    // Lit from the upper left: a pale spot fading into the colour, darker towards the rim.
    QRadialGradient shade(circle.center(), diameter / 2.0,
                          circle.topLeft() + QPointF(diameter * 0.35, diameter * 0.3));
    shade.setColorAt(0.0, color.lighter(170));
    shade.setColorAt(0.6, color);
    shade.setColorAt(1.0, color.darker(160));

    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.darker(250), 1.0));
    painter.setBrush(shade);
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}
