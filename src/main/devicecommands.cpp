#include "devicecommands.h"

#include "clock.h"
#include "serialport.h"
#include "tcpclient.h"

namespace {

constexpr std::uint32_t DisconnectNoticeWait = 1000;

} // namespace

DeviceCommands::DeviceCommands(DeviceLink &link)
    : m_link(link)
{}

void DeviceCommands::setPortNames(const QString &meterPort, const QString &controllerUsbPort)
{
    m_link.ComPort1().setPortName(meterPort);
    m_link.ComPort2().setPortName(controllerUsbPort);
}

bool DeviceCommands::closing() const
{
    return m_link.clock().waitsAbandoned();
}

CommandOutcome DeviceCommands::connectMeter()
{
    SerialPort &port = m_link.ComPort1();
    if (port.open())
        return {true, {}};
    QString text =
        tr("Cannot open the serial port %1: %2").arg(port.portName(), port.errorString());
#ifdef Q_OS_LINUX
    if (port.accessDenied())
        text += QLatin1String("\n\n") +
                tr("Your user account may not use serial ports. Add it to the \"dialout\" "
                   "group (for example: sudo usermod -aG dialout %1), then log out and "
                   "log in again.")
                    .arg(qEnvironmentVariable("USER", QStringLiteral("$USER")));
#endif
    return {false, text};
}

void DeviceCommands::disconnectMeter()
{
    m_link.Delay(PollPause);
}

CommandOutcome DeviceCommands::connectController(const QString &host)
{
    TcpClient &lan = m_link.IdTCPClient1();
    const auto attempt = [&] {
        const bool connected = m_link.connectLan(host);
        if (connected)
            m_link.Delay(PollPause);
        return connected;
    };
    if (!lan.isConnected() && !attempt())
        m_link.ResetLanConnection();
    if (closing())
        return {};
    const bool connected = lan.isConnected() || attempt();
    if (closing())
        return {};
    if (!connected)
        return {false, tr("Cannot connect to %1:%2: %3")
                           .arg(host)
                           .arg(ControllerTcpPort)
                           .arg(lan.errorString())};
    return {true, {}};
}

void DeviceCommands::disconnectController()
{
    TcpClient &lan = m_link.IdTCPClient1();
    const QByteArray notice = modbus::toByteArray(modbus::frames::DisconnectNotice);
    if (!lan.isConnected() && !m_link.connectLan(lan.host())) {
        lan.write(notice);
        m_link.Delay(DisconnectNoticeWait);
        lan.disconnectFromHost();
    }
    if (lan.isConnected()) {
        lan.write(notice);
        m_link.Delay(DisconnectNoticeWait);
        lan.clearInput();
        lan.closeSocket();
        lan.disconnectFromHost();
    }
}

bool DeviceCommands::resetController()
{
    const LinkClaim claim(m_link);
    if (!claim.held())
        return false;
    m_link.rx.clearForRequest();
    const QByteArray reset =
        modbus::toByteArray(modbus::writeSingleRequest(modbus::ControllerSlave, 999, 0x0099));

    SerialPort &port = m_link.ComPort1();
    if (port.isOpen()) {
        m_link.writeSerial(reset);
        m_link.Delay(SerialReplyWait);
        m_link.vaComm1RxChar();
    }
    if (closing())
        return false;
    TcpClient &lan = m_link.IdTCPClient1();
    if (!lan.isConnected() && !m_link.connectLan(lan.host()))
        lan.disconnectFromHost();
    if (lan.isConnected()) {
        lan.write(reset);
        m_link.Delay(LanReplyWait);
    }
    return lan.isConnected() || port.isOpen();
}

bool DeviceCommands::meterPortOpen() const
{
    return m_link.ComPort1().isOpen();
}

bool DeviceCommands::controllerConnected() const
{
    return m_link.IdTCPClient1().isConnected();
}

QString DeviceCommands::linkPlace(Device device) const
{
    if (device == Device::Meter)
        return m_link.ComPort1().portName();
    const TcpClient &lan = m_link.IdTCPClient1();
    return QStringLiteral("%1:%2").arg(lan.host()).arg(lan.port());
}
