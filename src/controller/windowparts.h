#pragma once

#include <initializer_list>
#include <QString>

class QAction;
class QColor;
class QHBoxLayout;
class QLabel;
class QWidget;

// The pieces the controller windows share: named actions with their tool bar buttons, and
// coloured captions.
QAction *makeAction(const QString &name, const QString &text, QWidget *window);
// A row of text buttons bound to `actions`, pushed to the left.
QHBoxLayout *buttonRow(std::initializer_list<QAction *> actions, QWidget *parent);
QLabel *colouredLabel(const QString &text, const QColor &colour, QWidget *parent);
