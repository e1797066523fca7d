#pragma once

#include <QHash>
#include <QWidget>

class QAction;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class WindowHabits;

// The layout the settings windows share: a captioned panel filling the window, holding the
// window's body above a tool bar whose buttons run from the left, with Close (or Cancel) at
// the right end. The window deletes itself when closed and keeps the habits of every
// secondary window; Escape runs the action at the right end.
class PanelWindow : public QWidget
{
    Q_OBJECT
public:
    // The caption is shown as it is written: an "&" in it is no shortcut.
    PanelWindow(const QString &caption, QSize clientSize, QWidget *owner);

    QGroupBox *panel() const { return m_panel; }
    // The body's layout inside the panel, above the tool bar.
    QVBoxLayout *body() const { return m_body; }

    // A button bound to a new action of the window; the action and the button carry the
    // object names given. Buttons added with `atRight` go to the right end of the bar.
    QAction *addBarAction(const QString &actionName, const QString &buttonName, const QString &text,
                          bool atRight = false);
    // Enter that no control of the window takes runs `action`, one of the bar's: the window's
    // OK.
    void setDefaultAction(QAction *action);

    // A line below the body, hidden until it has something to say, such as why a file the
    // window keeps could not be read.
    void showStatus(const QString &text);

private:
    QGroupBox *m_panel;
    QVBoxLayout *m_body;
    QLabel *m_status;
    QHBoxLayout *m_leftButtons;
    QHBoxLayout *m_rightButtons;
    WindowHabits *m_habits;
    QHash<QAction *, QPushButton *> m_barButtons;
};
