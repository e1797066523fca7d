#pragma once

#include "devicelink.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>
#include <QString>

// How a command that may fail ended. A command stopped because the program is closing is
// neither done nor has an error to show.
struct CommandOutcome
{
    bool done = false;
    // Why the command failed, for the user.
    QString error;
};

// The connect, disconnect and reset commands of the meter and the controller, and what the
// main window tells about their links. It knows no widget: the window binds its actions to
// these and shows their outcomes. Each runs on the link its caller holds; one that finds the
// program closing after one of its waits goes no further.
class DeviceCommands
{
    Q_DECLARE_TR_FUNCTIONS(DeviceCommands)

public:
    explicit DeviceCommands(DeviceLink &link);

    void setPortNames(const QString &meterPort, const QString &controllerUsbPort);

    // Opens the meter's port.
    CommandOutcome connectMeter(LinkSession &link);
    // Connects the LAN link to `host` unless it is up already, with a second attempt after a
    // failed first one, and lets the controller settle after a connection is made.
    QCoro::Task<CommandOutcome> connectController(LinkSession &link, QString host);
    // Tells the controller the program leaves, then closes the LAN link. With the link down it
    // first tries to connect to the last host.
    QCoro::Task<> disconnectController(LinkSession &link);
    // Sends the controller's reset over the meter's port when it is open, then over the LAN
    // link, connecting it to the last host first when it is down. Returns whether the reset
    // went out on any link.
    QCoro::Task<bool> resetController(LinkSession &link);

    bool meterPortOpen() const;
    bool controllerConnected() const;
    // The meter's port name, or the controller's address and port, for messages.
    QString linkPlace(Device device) const;

private:
    DeviceLink &m_link;
};
