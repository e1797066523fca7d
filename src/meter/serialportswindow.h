#pragma once

#include "panelwindow.h"
#include "windowcontext.h"

class CommandRunner;
class QComboBox;

// "USB settings": the names of the meter's serial port and of the controller's USB port.
// Created once at start-up and only shown and hidden afterwards, so the boxes keep the
// user's last choice. Enter confirms the names, as OK does.
class UsbPortsWindow : public PanelWindow
{
    Q_OBJECT
public:
    explicit UsbPortsWindow(const WindowContext &context, QWidget *parent = nullptr);

    QComboBox *meterPortBox() const { return m_meterPort; }
    QComboBox *controllerPortBox() const { return m_controllerPort; }

    // The names the boxes offer: on Windows COM1 to COM256, elsewhere the serial ports
    // that exist.
    static QStringList portNames();

    void listPorts();
    // "OK": applies the names shown in the boxes, typed or picked, and stores them.
    void applyPorts();
    // "Cancel".
    void closeWindow();

private:
    WindowContext m_context;
    QComboBox *m_meterPort;
    QComboBox *m_controllerPort;
    CommandRunner *m_commands;
};
