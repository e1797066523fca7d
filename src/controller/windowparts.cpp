/*
 * Builds the small widgets the controller windows share: actions that carry an object name, rows
 * of text-only tool buttons each bound to one action, and labels in a given text colour. The
 * actions, buttons and labels are parented to the widget passed in; the row layout is not, so the
 * caller must install it.
 */
#include "windowparts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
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
    // The stretch after the buttons takes the spare width, so the buttons stay packed at the left.
    row->addStretch();
    return row;
}

QLabel *colouredLabel(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}
