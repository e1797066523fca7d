#pragma once

#include <QWidget>

class QAction;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The layout the settings windows share: a captioned panel filling the window, holding the
// window's body above a tool bar whose buttons run from the left, with Close at the right
// end. The window deletes itself when closed and opens centred on its owner.
class PanelWindow : public QWidget
{
    Q_OBJECT
public:
    PanelWindow(const QString &caption, QSize clientSize, QWidget *owner);

    QGroupBox *panel() const { return m_panel; }
    // The body's layout inside the panel, above the tool bar.
    QVBoxLayout *body() const { return m_body; }

    // A button bound to a new action of the window; the action and the button carry the
    // object names given. Buttons added with `atRight` go to the right end of the bar.
    QAction *addBarAction(const QString &actionName, const QString &buttonName, const QString &text,
                          bool atRight = false);

    // A line below the body, hidden until it has something to say, such as why a file the
    // window keeps could not be read.
    void showStatus(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QGroupBox *m_panel;
    QVBoxLayout *m_body;
    QLabel *m_status;
    QHBoxLayout *m_leftButtons;
    QHBoxLayout *m_rightButtons;
};
