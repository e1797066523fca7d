/*
 * Draws small language flags into a transparent pixmap sized for a given pixel ratio, using only
 * QPainter fills and lines. flagPicture chooses the drawing by language ID. Striped flags go
 * through horizontalBands or verticalBands, ID 2 through unionFlag, ID 7 as a disc drawn inline,
 * and any other ID as a light grey field. Every picture gets a thin, translucent dark outline
 * last, drawn over whatever the flag painted.
 */
#include "flagpictures.h"

#include <QPainter>

#include <initializer_list>

namespace {

// Stacks `bands` from top to bottom, each taking its weight's share of the height. For weights {1,
// 2, 1} on a 32-high area, the bands are 8, 16 and 8 high. Each colour takes the next weight, so
// both lists must have the same length.
void horizontalBands(QPainter &painter, const QRectF &area, std::initializer_list<QColor> bands,
                     std::initializer_list<qreal> weights)
{
    qreal total = 0;
    for (const qreal weight : weights)
        total += weight;
    qreal top = area.top();
    auto weight = weights.begin();
    for (const QColor &colour : bands) {
        const qreal height = area.height() * *weight++ / total;
        painter.fillRect(QRectF(area.left(), top, area.width(), height), colour);
        top += height;
    }
}

// Splits the area into equally wide columns from left to right, one per colour. Three bands on a
// width of 48 are 16 wide each.
void verticalBands(QPainter &painter, const QRectF &area, std::initializer_list<QColor> bands)
{
    const qreal width = area.width() / qreal(bands.size());
    qreal left = area.left();
    for (const QColor &colour : bands) {
        painter.fillRect(QRectF(left, area.top(), width, area.height()), colour);
        left += width;
    }
}

// Paints a blue field, then white diagonals with thinner red ones over them, then a white cross
// with a thinner red cross over it. All widths are in units of one thirtieth of the height.
void unionFlag(QPainter &painter, const QRectF &area)
{
    const QColor blue(0x01, 0x21, 0x69);
    const QColor red(0xC8, 0x10, 0x2E);
    painter.fillRect(area, blue);
    painter.save();
    // The clip keeps the wide pens, whose caps reach past the line ends, inside the area. save and
    // restore undo both the clip and the pens.
    painter.setClipRect(area);
    // For a 32-high picture one unit is about 1.07 pixels, so the white cross is about 10.7 wide
    // and the red one about 6.4.
    const qreal unit = area.height() / 30.0;
    const QLineF diagonals[] = {{area.topLeft(), area.bottomRight()},
                                {area.bottomLeft(), area.topRight()}};
    painter.setPen(QPen(Qt::white, 6 * unit));
    for (const QLineF &line : diagonals)
        painter.drawLine(line);
    painter.setPen(QPen(red, 2 * unit));
    for (const QLineF &line : diagonals)
        painter.drawLine(line);
    const QPointF centre = area.center();
    painter.setPen(QPen(Qt::white, 10 * unit));
    painter.drawLine(QPointF(centre.x(), area.top()), QPointF(centre.x(), area.bottom()));
    painter.drawLine(QPointF(area.left(), centre.y()), QPointF(area.right(), centre.y()));
    painter.setPen(QPen(red, 6 * unit));
    painter.drawLine(QPointF(centre.x(), area.top()), QPointF(centre.x(), area.bottom()));
    painter.drawLine(QPointF(area.left(), centre.y()), QPointF(area.right(), centre.y()));
    painter.restore();
}

} // namespace

QPixmap flagPicture(int languageId, QSize size, qreal pixelRatio)
{
    // The pixmap holds size times ratio physical pixels, for example 96 by 64 for 48 by 32 at 2.0.
    // The painter works in the device-independent size of `area`.
    QPixmap picture(size * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    // It is filled first because a new QPixmap's contents are undefined.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, size.width(), size.height());

    const QColor white(Qt::white);
    switch (languageId) {
    case 1: // Poland
        horizontalBands(painter, area, {white, QColor(0xDC, 0x14, 0x3C)}, {1, 1});
        break;
    case 2: // United Kingdom
        unionFlag(painter, area);
        break;
    case 3: // Germany
        horizontalBands(painter, area,
                        {Qt::black, QColor(0xDD, 0x00, 0x00), QColor(0xFF, 0xCE, 0x00)}, {1, 1, 1});
        break;
    case 4: // France
        verticalBands(painter, area, {QColor(0x00, 0x23, 0x95), white, QColor(0xED, 0x29, 0x39)});
        break;
    case 5: // Italy
        verticalBands(painter, area, {QColor(0x00, 0x92, 0x46), white, QColor(0xCE, 0x2B, 0x37)});
        break;
    case 6: // Spain
        horizontalBands(
            painter, area,
            {QColor(0xAA, 0x15, 0x1B), QColor(0xF1, 0xBF, 0x00), QColor(0xAA, 0x15, 0x1B)},
            {1, 2, 1});
        break;
    case 7: { // Japan
        painter.fillRect(area, white);
        // The disc's radius is 0.3 of the height, 9.6 for a 32-high picture, around the centre.
        const qreal radius = area.height() * 0.3;
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xBC, 0x00, 0x2D));
        painter.drawEllipse(area.center(), radius, radius);
        break;
    }
    default:
        painter.fillRect(area, Qt::lightGray);
        break;
    }
    // The half-pixel inset puts the one-pixel outline on whole pixels just inside the edge, so it
    // is not half clipped.
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    return picture;
}
