#pragma once

#include <functional>
#include <QObject>

class QAbstractButton;
class QAction;
class QKeyEvent;
class QWidget;

// The desktop habits every secondary window keeps: it opens centred on the window that owns
// it; Tab goes through its controls in reading order, whatever order they were made in;
// Escape closes it; Enter presses the focused button, and elsewhere confirms the window if it
// has an OK.
class WindowHabits : public QObject
{
    Q_OBJECT
public:
    // Gives `window` the habits; the window owns them.
    explicit WindowHabits(QWidget *window);

    // What Escape runs instead of closing the window straight away: the window's own Close or
    // Cancel, which stays without effect while it is disabled.
    void setCloseAction(QAction *close);
    void setCloseButton(QAbstractButton *close);
    // What Enter runs when no control takes it. Only a window that asks to be confirmed has
    // one: in the others Enter after typing must not close the window and drop the entries.
    void setConfirmAction(QAction *confirm);
    // While a command of the window is under way, Escape does nothing: a stray key must not
    // close the window and so stop the command half-way.
    void setEscapeCloses(bool closes);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool keyPressed(const QKeyEvent &event);
    void orderTabs();

    QWidget *m_window;
    std::function<void()> m_close;
    QAction *m_confirm = nullptr;
    bool m_escapeCloses = true;
    bool m_tabsOrdered = false;
};

// Moves `window` so that its centre meets the centre of the window that owns it. A window
// without an owner stays where it is.
void centreOnOwner(QWidget *window);
