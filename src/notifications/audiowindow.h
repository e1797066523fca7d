#pragma once

#include "panelwindow.h"
#include "windowcontext.h"

class CommandRunner;
class QCheckBox;

// The two playback options for the controller's messages, kept in the settings file, and a
// sample sound played on the controller.
class AudioOptionsWindow : public PanelWindow
{
    Q_OBJECT
public:
    AudioOptionsWindow(WindowContext context, QWidget *owner);

public slots:
    // Shows the stored options; runs each time the window becomes active.
    void showStoredSettings();
    void applySettings();
    void playSample();
    void closeWindow();

protected:
    bool event(QEvent *event) override;

private:
    WindowContext m_context;
    QCheckBox *m_external;
    QCheckBox *m_onController;
    CommandRunner *m_commands;
};
