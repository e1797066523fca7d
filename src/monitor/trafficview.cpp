#include "trafficview.h"

#include <QApplication>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Paints a cell as the styled delegate does, from a text cut beyond the column's width: the
// elided text shown is the same, the frame's hex shaped only up to there.
class CutTextDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cell.text = cutBeyondWidth(cell.text, cell.rect.width(), cell.fontMetrics);
        const QStyle *style = cell.widget ? cell.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    }
};

} // namespace

QString cutBeyondWidth(const QString &text, int width, const QFontMetrics &metrics)
{
    // Even at a pixel a character the text cannot be wider than this.
    const qsizetype longestPossible = qsizetype(std::max(width, 0)) + 4;
    if (text.size() <= longestPossible)
        return text;
    // No character of a frame's texts is narrower than the narrowest printable ASCII one: as
    // many of those as fill the width, and a few more, are wider than it.
    int narrowest = width;
    for (char16_t c = u' '; c <= u'~'; ++c)
        narrowest = std::min(narrowest, metrics.horizontalAdvance(QChar(c)));
    const qsizetype kept = qsizetype(std::max(width, 0) / std::max(narrowest, 1)) + 4;
    return text.size() > kept ? text.first(kept) : text;
}

TrafficView::TrafficView(QWidget *parent)
    : QTableView(parent)
{
    setItemDelegate(new CutTextDelegate(this));
}
