#include "trafficview.h"

#include <QEvent>

void TrafficView::setModel(QAbstractItemModel *model)
{
    layOutWhole();
    if (model)
        connect(model, &QAbstractItemModel::layoutChanged, this, &TrafficView::layOutWhole);
    QTableView::setModel(model);
}

void TrafficView::reset()
{
    layOutWhole();
    QTableView::reset();
}

void TrafficView::doItemsLayout()
{
    if (m_appendedFrom == WholeTable) {
        QTableView::doItemsLayout();
    } else {
        updateGeometries();
        if (m_appendedFrom >= 0) {
            const int top = rowViewportPosition(m_appendedFrom);
            if (top < viewport()->height())
                viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
        }
    }
    m_appendedFrom = NothingNew;
}

bool TrafficView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        layOutWhole();
        break;
    default:
        break;
    }
    return QTableView::event(event);
}

void TrafficView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    const bool atTheEnd = !parent.isValid() && end == model()->rowCount() - 1;
    if (!atTheEnd)
        layOutWhole();
    else if (m_appendedFrom == NothingNew)
        m_appendedFrom = start;
    QTableView::rowsInserted(parent, start, end);
}

void TrafficView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    layOutWhole();
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}
