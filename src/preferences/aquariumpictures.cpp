/*
 * Paints a small labelled picture of a salt-water or fresh-water aquarium into a transparent
 * pixmap. Every length is a fraction of the logical width w or height h, so the picture scales
 * with the size asked for. aquariumPicture paints back to front: stand, tank, water gradient,
 * ground, the kind's decorations and fish, bubbles, then glass and rim over them, with the badge
 * last. Each helper draws one item at the point and size it is given.
 */
#include "aquariumpictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// One fish's look; length sets every other measure of the fish.
struct Fish
{
    QPointF centre;
    qreal length;
    QColor body;
    QColor fins;
    bool facingLeft;
    int stripes;
};

// Works in the fish's own frame: the origin is its centre, and when the fish faces left, x is
// mirrored so the same shapes point the other way. restore() undoes both and the clip.
void drawFish(QPainter &painter, const Fish &fish)
{
    painter.save();
    painter.translate(fish.centre);
    if (fish.facingLeft)
        painter.scale(-1, 1);
    const qreal l = fish.length;
    // The body runs from -l/2 to 0.3l, leaving room for the tail behind it. With l = 100 it spans
    // x -50 to 30 and y -20 to 20, and the tail tip reaches x = -70.
    const QRectF body(-l / 2, -l / 5, l * 0.8, l * 0.4);

    QPainterPath tail;
    tail.moveTo(body.left() + l * 0.05, 0);
    tail.lineTo(body.left() - l * 0.2, -l * 0.18);
    tail.lineTo(body.left() - l * 0.2, l * 0.18);
    tail.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fish.fins);
    painter.drawPath(tail);

    painter.setBrush(fish.body);
    painter.setPen(QPen(fish.body.darker(160), l * 0.03));
    painter.drawEllipse(body);

    // Clipping to the body ellipse trims the white stripes to the body's outline.
    painter.setClipRegion(QRegion(body.toRect(), QRegion::Ellipse));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (int i = 1; i <= fish.stripes; ++i) {
        // Stripes split the body width evenly: 2 stripes on an 80-wide body sit about 26.7 and
        // 53.3 from its left edge.
        const qreal x = body.left() + body.width() * i / (fish.stripes + 1.0);
        painter.drawRect(QRectF(x - l * 0.04, body.top(), l * 0.08, body.height()));
    }
    painter.setClipping(false);

    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(body.right() - l * 0.15, -l * 0.05), l * 0.04, l * 0.04);
    painter.restore();
}

void drawBubbles(QPainter &painter, QPointF start, qreal size)
{
    painter.setPen(QPen(QColor(255, 255, 255, 200), size * 0.15));
    painter.setBrush(QColor(255, 255, 255, 60));
    // Four bubbles grow by 0.15 size and rise 2.6 size each, zigzagging by 0.8 size. Size 3 gives
    // radii 1.5, 1.95, 2.4 and 2.85 at heights 0, -7.8, -15.6 and -23.4.
    for (int i = 0; i < 4; ++i) {
        const qreal r = size * (0.5 + i * 0.15);
        painter.drawEllipse(start + QPointF((i % 2) * size * 0.8, -i * size * 2.6), r, r);
    }
}

// Branching coral: a few thick strokes from one foot.
void drawCoral(QPainter &painter, QPointF foot, qreal height, const QColor &color)
{
    painter.setPen(QPen(color, height * 0.12, Qt::SolidLine, Qt::RoundCap));
    // The trunk goes up 0.45 of the height, and the three branches leave from its top.
    const QPointF fork = foot - QPointF(0, height * 0.45);
    painter.drawLine(foot, fork);
    painter.drawLine(fork, fork + QPointF(-height * 0.35, -height * 0.45));
    painter.drawLine(fork, fork + QPointF(height * 0.05, -height * 0.55));
    painter.drawLine(fork, fork + QPointF(height * 0.35, -height * 0.35));
}

// A water plant: curved blades from one foot, swaying a little.
void drawPlant(QPainter &painter, QPointF foot, qreal height, const QColor &color)
{
    painter.setPen(QPen(color.darker(130), height * 0.02));
    painter.setBrush(color);
    // Five blades lean by 0.12 height per step from the middle and are 15% shorter per step, so
    // their heights are 0.7, 0.85, 1, 0.85 and 0.7 of the height.
    for (int blade = -2; blade <= 2; ++blade) {
        const qreal lean = blade * height * 0.12;
        const qreal bladeHeight = height * (1.0 - std::abs(blade) * 0.15);
        QPainterPath path;
        path.moveTo(foot + QPointF(-height * 0.03, 0));
        path.quadTo(foot + QPointF(lean * 0.2 - height * 0.08, -bladeHeight * 0.6),
                    foot + QPointF(lean, -bladeHeight));
        path.quadTo(foot + QPointF(lean * 0.2 + height * 0.08, -bladeHeight * 0.5),
                    foot + QPointF(height * 0.03, 0));
        painter.drawPath(path);
    }
}

void drawBadge(QPainter &painter, const QRectF &area, const QString &text, const QColor &color)
{
    QFont font = painter.font();
    font.setBold(true);
    // Text is 62% of the area's height. The pill adds half the height on each side of the text, is
    // centred, and has a radius of half its height for round ends.
    font.setPixelSize(qRound(area.height() * 0.62));
    painter.setFont(font);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const QRectF badge(area.center().x() - textWidth / 2 - area.height() * 0.5, area.top(),
                       textWidth + area.height(), area.height());
    painter.setPen(QPen(Qt::white, area.height() * 0.07));
    painter.setBrush(color);
    painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}

} // namespace

QPixmap aquariumPicture(AquariumKind kind, QSize size, qreal devicePixelRatio)
{
    const bool salt = kind == AquariumKind::SaltWater;
    // The pixmap has size × ratio device pixels, so 200×150 at 2.0 gives 400×300. Setting the
    // ratio lets all painting below use 200×150 logical units.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    // The tank spans 6% to 94% of the width and 6% to 76% of the height. The water starts a tenth
    // of the tank's height below its top, leaving a strip of air.
    const QRectF tank(w * 0.06, h * 0.06, w * 0.88, h * 0.70);
    const QRectF water = tank.adjusted(0, tank.height() * 0.1, 0, 0);

    // Stand under the tank.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x4A, 0x35, 0x28));
    painter.drawRect(
        QRectF(tank.left() + w * 0.03, tank.bottom(), tank.width() - w * 0.06, h * 0.08));

    // Water, with air above it behind the glass.
    painter.setBrush(QColor(0xE8, 0xF4, 0xFA));
    painter.drawRect(tank);
    QLinearGradient depth(water.topLeft(), water.bottomLeft());
    depth.setColorAt(0.0, salt ? QColor(0x4F, 0xB8, 0xF0) : QColor(0x9C, 0xD8, 0xB0));
    depth.setColorAt(1.0, salt ? QColor(0x08, 0x3D, 0x8C) : QColor(0x2E, 0x7A, 0x55));
    painter.setBrush(depth);
    painter.drawRect(water);

    // Sand or gravel ground.
    QPainterPath ground;
    ground.moveTo(water.left(), water.bottom());
    ground.lineTo(water.left(), water.bottom() - h * 0.08);
    ground.cubicTo(water.left() + w * 0.3, water.bottom() - h * 0.14, water.left() + w * 0.5,
                   water.bottom() - h * 0.03, water.right(), water.bottom() - h * 0.10);
    ground.lineTo(water.right(), water.bottom());
    ground.closeSubpath();
    painter.setBrush(salt ? QColor(0xF2, 0xE0, 0xB0) : QColor(0x8B, 0x6B, 0x4A));
    painter.drawPath(ground);

    // Foot points at 18% and 82% of the water's width, near the ground's top edge, carry the two
    // corals or plants.
    const QPointF floorLeft(water.left() + water.width() * 0.18, water.bottom() - h * 0.08);
    const QPointF floorRight(water.left() + water.width() * 0.82, water.bottom() - h * 0.07);
    if (salt) {
        drawCoral(painter, floorLeft, h * 0.30, QColor(0xFF, 0x7F, 0x50));
        drawCoral(painter, floorRight, h * 0.24, QColor(0xC0, 0x5C, 0xD8));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x9E, 0x9E, 0x8E));
        painter.drawEllipse(floorRight + QPointF(-w * 0.2, -h * 0.01), w * 0.08, h * 0.05);
        drawFish(painter, {water.center() + QPointF(-w * 0.08, -h * 0.05), w * 0.2,
                           QColor(0xFF, 0x80, 0x10), QColor(0xFF, 0x80, 0x10), false, 2});
        drawFish(painter, {water.center() + QPointF(w * 0.2, -h * 0.16), w * 0.16,
                           QColor(0x15, 0x5F, 0xD0), QColor(0xFF, 0xD7, 0x00), true, 0});
    } else {
        drawPlant(painter, floorLeft, h * 0.40, QColor(0x3C, 0xB0, 0x43));
        drawPlant(painter, floorRight, h * 0.32, QColor(0x7C, 0xC5, 0x3A));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x6E, 0x6E, 0x68));
        painter.drawEllipse(water.center() + QPointF(0, water.height() * 0.36), w * 0.09, h * 0.05);
        drawFish(painter, {water.center() + QPointF(-w * 0.05, -h * 0.07), w * 0.17,
                           QColor(0xFF, 0xA5, 0x00), QColor(0xFF, 0xC8, 0x50), false, 0});
        drawFish(painter, {water.center() + QPointF(w * 0.18, -h * 0.17), w * 0.13,
                           QColor(0x20, 0x90, 0xE0), QColor(0xE0, 0x30, 0x30), true, 0});
    }
    drawBubbles(painter, QPointF(water.right() - w * 0.1, water.bottom() - h * 0.14), w * 0.012);

    // Glass and rim.
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), w * 0.015));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(tank);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    painter.drawRect(
        QRectF(tank.left() - w * 0.01, tank.top() - h * 0.02, tank.width() + w * 0.02, h * 0.05));

    // The badge band, from 80% to 98% of the height, is painted last, over the lower part of the
    // stand.
    drawBadge(painter, QRectF(0, h * 0.80, w, h * 0.18),
              salt ? QStringLiteral("Salt Water") : QStringLiteral("Fresh Water"),
              salt ? QColor(0x0B, 0x4F, 0x9C) : QColor(0x2E, 0x7D, 0x32));
    return pixmap;
}
