/*
 * Wraps an icon in an engine that always paints its normal picture and, for the disabled mode,
 * fades it by lowering the painter's opacity. Pixmaps go through the same paint onto a transparent
 * background.
 */
#include "fadedicon.h"

#include <QIconEngine>
#include <QPainter>

namespace {

constexpr qreal DisabledOpacity = 0.3;

class FadedIconEngine final : public QIconEngine
{
public:
    explicit FadedIconEngine(QIcon icon)
        : m_icon(std::move(icon))
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->save();
        // The opacity is multiplied, so a painter that is already half transparent ends at 0.5 ×
        // 0.3 = 0.15.
        if (mode == QIcon::Disabled)
            painter->setOpacity(painter->opacity() * DisabledOpacity);
        // Always Normal mode, so the style's own disabled picture is never used; the fade comes
        // only from the opacity set above.
        m_icon.paint(painter, rect, Qt::AlignCenter, QIcon::Normal, state);
        painter->restore();
    }

    // The base class paints into a pixmap it never clears.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State state) override
    {
        return m_icon.actualSize(size, QIcon::Normal, state);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return m_icon.availableSizes();
    }

    QIconEngine *clone() const override { return new FadedIconEngine(m_icon); }

private:
    QIcon m_icon;
};

} // namespace

QIcon fadedWhenDisabled(const QIcon &icon)
{
    return QIcon(new FadedIconEngine(icon));
}
