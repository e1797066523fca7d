#include "windowhabits.h"

#include <algorithm>
#include <QAbstractButton>
#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QWidget>
#include <tuple>
#include <utility>
#include <vector>

namespace {

void collectControls(const QLayout &layout, QList<QWidget *> &controls);

// A control takes the focus itself; a container holds its controls in its own layout.
void collectControls(QWidget &widget, QList<QWidget *> &controls)
{
    if (widget.focusPolicy() & Qt::TabFocus)
        controls.append(&widget);
    else if (const QLayout *inner = widget.layout())
        collectControls(*inner, controls);
}

// The controls of `layout` in the order a reader meets them: the rows of grids and forms from
// the top, each from the left, and box layouts in their own order.
void collectControls(const QLayout &layout, QList<QWidget *> &controls)
{
    struct Placed
    {
        int row;
        int column;
        QLayoutItem *item;
    };
    std::vector<Placed> items;
    for (int i = 0; i < layout.count(); ++i) {
        Placed placed{0, i, layout.itemAt(i)};
        if (const auto *grid = qobject_cast<const QGridLayout *>(&layout)) {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(i, &placed.row, &placed.column, &rowSpan, &columnSpan);
        } else if (const auto *form = qobject_cast<const QFormLayout *>(&layout)) {
            QFormLayout::ItemRole role{};
            form->getItemPosition(i, &placed.row, &role);
            placed.column = int(role);
        }
        items.push_back(placed);
    }
    std::ranges::stable_sort(items, [](const Placed &a, const Placed &b) {
        return std::tie(a.row, a.column) < std::tie(b.row, b.column);
    });
    for (const Placed &placed : items) {
        if (QWidget *widget = placed.item->widget())
            collectControls(*widget, controls);
        else if (const QLayout *inner = placed.item->layout())
            collectControls(*inner, controls);
    }
}

} // namespace

WindowHabits::WindowHabits(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

void WindowHabits::setCloseAction(QAction *close)
{
    m_close = [close] {
        close->trigger();
    };
}

void WindowHabits::setCloseButton(QAbstractButton *close)
{
    m_close = [close] {
        close->click();
    };
}

void WindowHabits::setConfirmAction(QAction *confirm)
{
    m_confirm = confirm;
}

void WindowHabits::setEscapeCloses(bool closes)
{
    m_escapeCloses = closes;
}

bool WindowHabits::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // A window the user brings back from the task bar stays where it was.
        if (!event->spontaneous())
            centreOnOwner(m_window);
        if (!std::exchange(m_tabsOrdered, true))
            orderTabs();
        break;
    case QEvent::KeyPress:
        // Only keys that no control of the window took come here.
        return keyPressed(*static_cast<QKeyEvent *>(event));
    default:
        break;
    }
    return false;
}

bool WindowHabits::keyPressed(const QKeyEvent &event)
{
    if (event.modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (event.key()) {
    case Qt::Key_Escape:
        if (!m_escapeCloses)
            return true;
        if (m_close)
            m_close();
        else
            m_window->close();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Check boxes and radio buttons take Space; Enter on them confirms the window.
        auto *focused = qobject_cast<QAbstractButton *>(m_window->focusWidget());
        if (focused && !focused->isCheckable()) {
            focused->click();
            return true;
        }
        if (!m_confirm)
            return false;
        m_confirm->trigger();
        return true;
    }
    default:
        return false;
    }
}

void WindowHabits::orderTabs()
{
    QList<QWidget *> controls;
    if (const QLayout *layout = m_window->layout())
        collectControls(*layout, controls);
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

void centreOnOwner(QWidget *window)
{
    const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!owner)
        return;
    // Until the window manager has framed a window, Qt puts its inside where it is moved to,
    // and the frame it gets will be like its owner's: the insides are centred on each other.
    const bool framed = window->frameGeometry() != window->geometry();
    QRect placed(QPoint(), framed ? window->frameGeometry().size() : window->size());
    placed.moveCenter(framed ? owner->frameGeometry().center() : owner->geometry().center());
    window->move(placed.topLeft());
}
