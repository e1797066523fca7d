#pragma once

#include "panelwindow.h"
#include "windowcontext.h"

#include <array>

class QCheckBox;

// Switches the eleven measure inputs on and off; their states are kept in the settings file.
class EnabledMeasuresWindow : public PanelWindow
{
    Q_OBJECT
public:
    static constexpr int InputCount = 11;

    EnabledMeasuresWindow(WindowContext context, QWidget *owner);

public slots:
    // Shows the stored states; runs each time the window becomes active.
    void showStoredInputs();
    // Stores the states and closes; on a failed write the window stays open.
    void saveInputs();
    void closeWindow();

protected:
    bool event(QEvent *event) override;

private:
    WindowContext m_context;
    std::array<QCheckBox *, InputCount> m_switches{};
};
