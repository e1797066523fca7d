/*
 * Opens, connects and closes the meter's serial port and the controller's LAN link through a
 * LinkSession, turning failures into a CommandOutcome with a translated message. A cancelled
 * session ends a controller connection with an empty outcome. The state queries read the
 * DeviceLink the object was built with.
 */
#include "devicecommands.h"

#include "clock.h"

DeviceCommands::DeviceCommands(DeviceLink &link)
    : m_link(link)
{}

void DeviceCommands::setPortNames(const QString &meterPort, const QString &controllerUsbPort)
{
    m_link.setPortName(Route::MeterPort, meterPort);
    m_link.setPortName(Route::ControllerUsb, controllerUsbPort);
}

CommandOutcome DeviceCommands::connectMeter(LinkSession &link)
{
    if (link.open(Route::MeterPort))
        return {true, {}};
    QString text = tr("Cannot open the serial port %1: %2")
                       .arg(m_link.portName(Route::MeterPort), link.errorString(Route::MeterPort));
#ifdef Q_OS_LINUX
    // On Linux a denied open adds a hint naming the login from USER, or the literal $USER when it
    // is unset.
    if (link.accessDenied(Route::MeterPort))
        text += QLatin1String("\n\n") +
                tr("Your user account may not use serial ports. Add it to the \"dialout\" "
                   "group (for example: sudo usermod -aG dialout %1), then log out and "
                   "log in again.")
                    .arg(qEnvironmentVariable("USER", QStringLiteral("$USER")));
#endif
    return {false, text};
}

CommandOutcome DeviceCommands::connectController(LinkSession &link, const QString &host)
{
    // Each successful connect is followed by PollPause before anything else is sent.
    const auto attempt = [&] {
        const bool connected = link.connectLan(host);
        if (connected)
            link.pause(PollPause);
        return connected;
    };
    // A first failure resets the LAN connection, and the link is tried once more below unless it
    // came up meanwhile or the session was cancelled.
    if (!link.isUp(Route::ControllerLan) && !attempt())
        link.ResetLanConnection();
    if (link.cancelled())
        return {};
    const bool connected = link.isUp(Route::ControllerLan) || attempt();
    if (link.cancelled())
        return {};
    if (!connected)
        return {false, tr("Cannot connect to %1:%2: %3")
                           .arg(host)
                           .arg(ControllerTcpPort)
                           .arg(link.errorString(Route::ControllerLan))};
    return {true, {}};
}

void DeviceCommands::disconnectController(LinkSession &link)
{
    const QByteArray notice = modbus::toByteArray(modbus::frames::DisconnectNotice);
    // With no link and no way to reconnect the notice cannot be sent, yet the pause that follows
    // it still passes before disconnecting.
    if (!link.isUp(Route::ControllerLan) && !link.connectLan(link.lanHost())) {
        link.pause(policy::DisconnectNotice.afterWrite);
        link.disconnectLan();
        return;
    }
    // A link that was up, or that reconnected just now, gets the notice with no reply expected
    // before it is closed.
    link.exchange(Route::ControllerLan, notice, Expect::nothing(), policy::DisconnectNotice);
    link.closeLan();
}

bool DeviceCommands::resetController(LinkSession &link)
{
    const QByteArray reset =
        modbus::toByteArray(modbus::writeSingleRequest(modbus::ControllerSlave, 999, 0x0099));
    // The reset goes over the meter port when it is open, then over the LAN, reconnecting it first
    // if needed; the result tells whether either route was up.
    if (link.isUp(Route::MeterPort))
        link.exchange(Route::MeterPort, reset, Expect::nothing(), policy::SerialResetCommand);
    if (link.cancelled())
        return false;
    if (!link.isUp(Route::ControllerLan) && !link.connectLan(link.lanHost()))
        link.disconnectLan();
    if (link.isUp(Route::ControllerLan))
        link.exchange(Route::ControllerLan, reset, Expect::nothing(), policy::LanCommand);
    return link.isUp(Route::ControllerLan) || link.isUp(Route::MeterPort);
}

bool DeviceCommands::meterPortOpen() const
{
    return m_link.isUp(Route::MeterPort);
}

bool DeviceCommands::controllerConnected() const
{
    return m_link.isUp(Route::ControllerLan);
}

QString DeviceCommands::linkPlace(Device device) const
{
    return m_link.place(device == Device::Meter ? Route::MeterPort : Route::ControllerLan);
}
