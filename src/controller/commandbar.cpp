/*
 * Builds the named actions and button rows of the controller windows, and a scope guard that
 * disables a list of actions while it lives. Each tool button takes its text, enabled state and
 * triggering from the action it is bound to.
 */
#include "commandbar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>
#include <QWidget>

QAction *makeAction(const QString &name, const QString &text, QWidget *window)
{
    auto *action = new QAction(text, window);
    action->setObjectName(name);
    return action;
}

QHBoxLayout *buttonRow(std::initializer_list<QAction *> actions, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    for (QAction *action : actions) {
        auto *button = new QToolButton(parent);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(90);
        row->addWidget(button);
    }
    row->addStretch();
    return row;
}

BusyCommands::BusyCommands(QList<QAction *> commands)
    : m_commands(std::move(commands))
{
    for (QAction *action : m_commands)
        action->setEnabled(false);
}

BusyCommands::~BusyCommands()
{
    // Every listed action is enabled again here, including one that was already disabled before
    // the scope began.
    for (QAction *action : m_commands)
        action->setEnabled(true);
}
