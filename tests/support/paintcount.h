#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

// Counts the paint events a widget receives from its creation on.
class PaintCount final : public QObject
{
public:
    explicit PaintCount(QWidget &widget) { widget.installEventFilter(this); }

    int paints() const { return m_paints; }

    // Handles the events posted so far, repaints among them, and returns the paints counted
    // since the last call.
    int takeAfterEvents()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        return std::exchange(m_paints, 0);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    int m_paints = 0;
};
