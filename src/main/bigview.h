#pragma once

#include <cstdint>
#include <functional>
#include <QWidget>
#include <span>

#include "valuepanel.h"

// An enlarged view of one of the main window's value panels, with large fonts and a
// "Back" button. It is shown beside the main window, never blocks it, and destroys itself
// when closed.
class BigView : public QWidget
{
    Q_OBJECT
public:
    using TypeSource = std::function<std::uint8_t()>;

    ValuePanel *panel() const { return m_panel; }

    // Scales and background follow the aquarium type each time the window becomes active.
    void showAquariumType();
    void goBack();

protected:
    BigView(const QString &caption, std::span<const Gauge> gauges, TypeSource aquariumType,
            QWidget *mainWindow);
    void changeEvent(QEvent *event) override;

private:
    ValuePanel *m_panel;
    TypeSource m_aquariumType;
};

class MeterBigView final : public BigView
{
    Q_OBJECT
public:
    MeterBigView(TypeSource aquariumType, QWidget *mainWindow);
};

class ControllerBigView final : public BigView
{
    Q_OBJECT
public:
    ControllerBigView(TypeSource aquariumType, QWidget *mainWindow);
};
