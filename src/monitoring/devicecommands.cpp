/*
 * Runs the connect, disconnect and reset sequences for the meter's serial port and the
 * controller's LAN link over a LinkSession, and reports failures as translated text in a
 * CommandOutcome. The persistent DeviceLink holds the port names and answers the state queries,
 * while the coroutines act through the session passed to each call. Between steps they check the
 * session's cancelled() flag, so a cancelled session ends with an empty outcome or with what was
 * sent so far.
 */
#include "devicecommands.h"

#include "clock.h"

namespace {

// One connect to the controller. A controller that has just taken the connection is given
// PollPause before anything is sent to it: it answers nothing meanwhile.
QCoro::Task<bool> attemptConnect(LinkSession &link, QString host)
{
    const bool connected = co_await link.connectLan(host);
    if (connected)
        co_await link.pause(PollPause);
    co_return connected;
}

} // namespace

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
    QString text = tr("Cannot open the VELM's serial port %1: %2")
                       .arg(m_link.portName(Route::MeterPort), link.errorString(Route::MeterPort));
#ifdef Q_OS_LINUX
    // On Linux a denied port adds a hint naming the account from $USER, or the literal "$USER"
    // when that variable is unset.
    if (link.accessDenied(Route::MeterPort))
        text += QLatin1String("\n\n") +
                tr("Your user account may not use serial ports. Add it to the \"dialout\" "
                   "group (for example: sudo usermod -aG dialout %1), then log out and "
                   "log in again.")
                    .arg(qEnvironmentVariable("USER", QStringLiteral("$USER")));
#endif
    return {false, text};
}

QCoro::Task<CommandOutcome> DeviceCommands::connectController(LinkSession &link, QString host)
{
    // At most two connect attempts. An existing connection is used as it is; after a failed first
    // attempt, the LAN connection is reset before the second.
    bool connected = link.isUp(Route::ControllerLan);
    if (!connected) {
        connected = co_await attemptConnect(link, host);
        if (!connected)
            co_await link.ResetLanConnection();
    }
    // A cancel between steps yields a default CommandOutcome rather than an error text.
    if (link.cancelled())
        co_return CommandOutcome{};
    if (!connected)
        connected = co_await attemptConnect(link, host);
    if (link.cancelled())
        co_return CommandOutcome{};
    if (!connected)
        co_return CommandOutcome{false, tr("Cannot connect to DOVIK at %1:%2: %3")
                                            .arg(host)
                                            .arg(ControllerTcpPort)
                                            .arg(link.errorString(Route::ControllerLan))};
    co_return CommandOutcome{true, {}};
}

QCoro::Task<> DeviceCommands::disconnectController(LinkSession &link)
{
    bool connected = link.isUp(Route::ControllerLan);
    // A connection is needed to send the notice; if none can be made, the LAN side is simply
    // disconnected.
    if (!connected)
        connected = co_await link.connectLan(link.lanHost());
    if (!connected) {
        link.disconnectLan();
        co_return;
    }
    // The policy's pause after the notice stays: the controller is busy closing its side.
    co_await link.exchange(Route::ControllerLan,
                           modbus::toByteArray(modbus::frames::DisconnectNotice), Expect::nothing(),
                           policy::DisconnectNotice);
    // Closed only after the exchange, including its pause, has finished.
    link.closeLan();
}

QCoro::Task<bool> DeviceCommands::resetController(LinkSession &link)
{
    // One write-single request to the controller slave, sent over each route that is available.
    const QByteArray reset =
        modbus::toByteArray(modbus::writeSingleRequest(modbus::ControllerSlave, 999, 0x0099));
    bool sent = false;
    // Sent over the meter port first when it is open, then over the LAN. The result is true if
    // either send succeeded, and a cancel after the first send keeps that send's result.
    if (link.isUp(Route::MeterPort)) {
        const Reply reply = co_await link.exchange(Route::MeterPort, reset, Expect::nothing(),
                                                   policy::SerialResetCommand);
        sent = reply.ok();
    }
    if (link.cancelled())
        co_return sent;
    bool connected = link.isUp(Route::ControllerLan);
    if (!connected)
        connected = co_await link.connectLan(link.lanHost());
    if (!connected) {
        link.disconnectLan();
        co_return sent;
    }
    const Reply reply =
        co_await link.exchange(Route::ControllerLan, reset, Expect::nothing(), policy::LanCommand);
    co_return sent || reply.ok();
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
    // The meter's place is its serial port; the controller's is its LAN route.
    return m_link.place(device == Device::Meter ? Route::MeterPort : Route::ControllerLan);
}
