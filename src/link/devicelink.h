#pragma once

#include "linkstate.h"
#include "modbus.h"

#include <memory>
#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>

class Clock;
class SerialPort;
class TcpClient;

Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcLinkFrames)

// The link lamps of the main window.
enum class LinkLamp {
    LanRequest,    // a LAN request is in flight
    LanReply,      // a LAN reply was accepted
    SerialRequest, // a serial request is in flight
    SerialReply,   // a serial reply was accepted
};

// How a serial request ended: the attempts it made, and whether the last one got the reply
// it asked for.
struct SerialOutcome
{
    int attempts = 0;
    bool accepted = false;
};

// The device links and the request exchanges over them: the meter's serial port, the
// controller's USB serial port and the controller's TCP link, with the shared receive
// state. Every window talks to the devices through this object; it knows no widget and
// reports through its signals.
class DeviceLink : public QObject
{
    Q_OBJECT
public:
    DeviceLink(Clock &clock, std::unique_ptr<SerialPort> meterPort,
               std::unique_ptr<SerialPort> controllerUsbPort, std::unique_ptr<TcpClient> lan,
               QObject *parent = nullptr);
    ~DeviceLink() override;

    Clock &clock() const { return m_clock; }
    SerialPort &ComPort1() const { return *m_meterPort; }
    SerialPort &ComPort2() const { return *m_controllerUsbPort; }
    TcpClient &IdTCPClient1() const { return *m_lan; }

    ReceiveState rx;
    // Slave address put into templated requests and expected back in their replies.
    std::uint8_t SlaveAddress = modbus::MeterSlave;

    // One read request on the meter's port, for one or two registers (Read_vaComm_data)
    // or for eight (Read_vaComm_data_VELM). The outcome is in rx.
    void Read_vaComm_data(const modbus::Frame &request);
    void Read_vaComm_data_VELM(const modbus::Frame &request);
    // The exchange behind both: up to RetryCount attempts, each writing the request, waiting
    // SerialReplyWait and reading, until a reply from SlaveAddress with function 3 and the
    // byte count the request asks for arrives. Nothing is sent while the port is closed.
    SerialOutcome serialRequest(const modbus::Frame &request);

    // One request on the LAN link whose reply is `count` bytes long. `cc` becomes 0 when a
    // reply was accepted and RetryCount otherwise; it is left alone when the link is down.
    void Read_idTCPClient_data(std::uint8_t count, const modbus::Frame &request, std::int32_t &cc);
    // The same for a 21-byte reply, with longer waits and no progress steps.
    void Read_idTCPClient_data_outs(const modbus::Frame &request, std::uint8_t &c);

    void vaComm1RxChar();
    void LanRxChar(std::uint8_t ABytes);
    void ClearReadModBusBuffer();
    void ResetLanConnection();
    void AddReadBytes(std::int32_t ReadCount);
    void Delay(std::uint32_t Num);
    void Set_baud_2(std::int32_t baud);

    // Writes a request to the meter's port one byte at a time.
    void writeSerial(const QByteArray &request);
    void setLamp(LinkLamp lamp, bool on);

signals:
    void lampChanged(LinkLamp lamp, bool on);
    // The progress window advances one step.
    void progressStep();

private:
    // Returns whether a reply was accepted; false also when the link is down.
    bool lanExchange(std::uint8_t count, const modbus::Frame &request, int dataWaitMs,
                     bool stepProgress);

    Clock &m_clock;
    std::unique_ptr<SerialPort> m_meterPort;
    std::unique_ptr<SerialPort> m_controllerUsbPort;
    std::unique_ptr<TcpClient> m_lan;
    QByteArray m_serialPending;
};
