#pragma once

#include "exchange.h"
#include "networkframes.h"
#include "windowcontext.h"

#include <QWidget>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class CommandRunner;
class DeviceCommand;
class QAction;
class QButtonGroup;
class QLineEdit;

// "LAN parameters settings": the controller's wired and WiFi addresses, its WiFi name and
// key, and its active port. They are kept in the settings file and sent to the controller
// over the TCP link, or over its USB port when the link is down and "USB port" is chosen.
// The window lives for the whole run; "Close" only hides it.
class NetworkWindow : public QWidget
{
    Q_OBJECT
public:
    explicit NetworkWindow(WindowContext context, QWidget *parent = nullptr);

    // Shows the settings file's values, dropping edits that were neither saved nor sent.
    void showStoredSettings();
    void sendSettings();
    void closeWindow();

    // Stores the controls in the settings file and the program's network settings. False,
    // after telling the user why, when an address is not valid or the file cannot be written.
    bool saveSettings();

protected:
    void changeEvent(QEvent *event) override;

private:
    struct AddressEditor
    {
        QLineEdit *edit;
        QString field;
    };

    QLineEdit *addressEditor(const QString &name, const QString &port, const QString &label);
    std::optional<network::ControllerNetwork> networkFromControls();
    int activePortChoice() const;
    void reportError(const QString &text);
    QCoro::Task<> sendNetwork(DeviceCommand &command, network::ControllerNetwork network);
    // Sends one frame over the TCP link or the USB port.
    static QCoro::Task<Reply> sendFrame(DeviceCommand &command, network::NetworkFrame frame,
                                        bool overTcp);

    WindowContext m_context;
    std::vector<AddressEditor> m_addresses;
    QLineEdit *m_ssid;
    QLineEdit *m_key;
    QButtonGroup *m_activePort;
    QAction *m_save;
    QAction *m_send;
    CommandRunner *m_commands;
    // Our own error box takes the activation away and gives it back; the edits it is about
    // must survive that.
    bool m_keepEditsOnActivation = false;
};
