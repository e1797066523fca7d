#pragma once

#include <initializer_list>
#include <QList>
#include <QString>

class QAction;
class QColor;
class QHBoxLayout;
class QLabel;
class QWidget;

// The pieces the controller windows share: named actions with their tool bar buttons,
// coloured captions, and
// switching a window's commands off while one of them talks to the controller, so that no
// second exchange starts on the link from the same window.
QAction *makeAction(const QString &name, const QString &text, QWidget *window);
// A row of text buttons bound to `actions`, pushed to the left.
QHBoxLayout *buttonRow(std::initializer_list<QAction *> actions, QWidget *parent);
QLabel *colouredLabel(const QString &text, const QColor &colour, QWidget *parent);

class BusyCommands
{
public:
    // `commands` are disabled for the scope's life and enabled again at its end.
    explicit BusyCommands(QList<QAction *> commands);
    ~BusyCommands();
    BusyCommands(const BusyCommands &) = delete;
    BusyCommands &operator=(const BusyCommands &) = delete;

private:
    QList<QAction *> m_commands;
};
