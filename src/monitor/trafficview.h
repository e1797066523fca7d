#pragma once

#include <QTableView>

class QFontMetrics;

// The start of `text` that is still wider than `width`, or the whole text when it is not:
// a long frame's hex is cut where it can no longer show, so that shaping it for a cell of that
// width, elided or measured, costs what the cell shows rather than the whole frame.
QString cutBeyondWidth(const QString &text, int width, const QFontMetrics &metrics);

// The traffic monitor's table: its cells paint a frame's text cut where it can no longer show.
class TrafficView final : public QTableView
{
    Q_OBJECT
public:
    explicit TrafficView(QWidget *parent = nullptr);
};
