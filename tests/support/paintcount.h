#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

// Counts the paint events a widget receives, and for a window the passes that repaint it
// (each paints every widget then due at once).
class PaintCount final : public QObject
{
public:
    explicit PaintCount(QWidget &widget) { widget.installEventFilter(this); }

    int takeUpdatePasses() { return std::exchange(m_updatePasses, 0); }

    // Handles the events posted so far, repaints among them, and returns the paints counted
    // since the last call; takeUpdatePasses() then the passes.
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
        else if (event->type() == QEvent::UpdateRequest)
            ++m_updatePasses;
        return false;
    }

private:
    int m_paints = 0;
    int m_updatePasses = 0;
};
