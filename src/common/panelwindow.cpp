/*
 * Builds the layout the settings windows share: a group box holding the body layout, a status
 * label hidden until used, and a button bar split into a left and a right group. Each bar button
 * triggers its action and follows that action's enabled state and text. A hash from action to
 * button lets setDefaultAction find the button to mark.
 */
#include "panelwindow.h"

#include "windowhabits.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PanelWindow::PanelWindow(const QString &caption, QSize clientSize, QWidget *owner)
    : QWidget(owner, Qt::Window)
    , m_panel(new QGroupBox(QString(caption).replace(u'&', QStringLiteral("&&")), this))
    , m_body(new QVBoxLayout)
    , m_status(new QLabel(this))
    , m_leftButtons(new QHBoxLayout)
    , m_rightButtons(new QHBoxLayout)
    , m_habits(new WindowHabits(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(clientSize);
    m_status->setObjectName(QStringLiteral("StatusLine"));
    m_status->setWordWrap(true);
    m_status->hide();

    auto *bar = new QHBoxLayout;
    bar->addLayout(m_leftButtons);
    bar->addStretch();
    bar->addLayout(m_rightButtons);

    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->addLayout(m_body, 1);
    panelLayout->addWidget(m_status);
    panelLayout->addLayout(bar);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_panel);
}

QAction *PanelWindow::addBarAction(const QString &actionName, const QString &buttonName,
                                   const QString &text, bool atRight)
{
    auto *action = new QAction(text, this);
    action->setObjectName(actionName);
    addAction(action);

    auto *button = new QPushButton(text, this);
    button->setObjectName(buttonName);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // Disabling or renaming the action reaches the button this way, while clicks reach the action
    // through the connection above.
    connect(action, &QAction::changed, button, [button, action] {
        button->setEnabled(action->isEnabled());
        button->setText(action->text());
    });
    (atRight ? m_rightButtons : m_leftButtons)->addWidget(button);
    m_barButtons.insert(action, button);
    if (atRight)
        m_habits->setCloseAction(action);
    return action;
}

void PanelWindow::showStatus(const QString &text)
{
    m_status->setText(text);
    m_status->show();
}

void PanelWindow::setDefaultAction(QAction *action)
{
    // The button is found through m_barButtons, so only actions made by addBarAction have a button
    // that can be marked as default.
    m_barButtons.value(action)->setDefault(true);
    m_habits->setConfirmAction(action);
}
