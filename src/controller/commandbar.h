#pragma once

#include <initializer_list>
#include <QList>
#include <QString>

class QAction;
class QHBoxLayout;
class QWidget;

// The pieces the controller windows share: named actions with their tool bar buttons, and
// switching a window's commands off while one of them talks to the controller, so that no
// second exchange starts on the link from the same window.
QAction *makeAction(const QString &name, const QString &text, QWidget *window);
// A row of text buttons bound to `actions`, pushed to the left.
QHBoxLayout *buttonRow(std::initializer_list<QAction *> actions, QWidget *parent);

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
