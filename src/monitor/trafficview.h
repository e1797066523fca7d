#pragma once

#include <QTableView>

class QFontMetrics;

// The start of `text` that is still wider than `width`, or the whole text when it is not:
// a long frame's hex is cut where it can no longer show, so that shaping it for a cell of that
// width, elided or measured, costs what the cell shows rather than the whole frame.
QString cutBeyondWidth(const QString &text, int width, const QFontMetrics &metrics);

// The traffic monitor's table. Rows that come at the end paint only where they show: the rows
// in sight stay as they were, and rows below the view paint nothing until scrolled to. Any
// other change lays out and paints the whole table, as any table does.
class TrafficView final : public QTableView
{
    Q_OBJECT
public:
    explicit TrafficView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void reset() override;
    void doItemsLayout() override;

protected:
    bool event(QEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void layOutWhole() { m_appendedFrom = WholeTable; }

    static constexpr int WholeTable = -1;
    static constexpr int NothingNew = -2;
    // The first row appended since the last layout, NothingNew, or WholeTable once anything
    // else changed.
    int m_appendedFrom = WholeTable;
};
