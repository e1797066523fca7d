#pragma once

#include "linkstate.h"
#include "modbus.h"
#include "tappedlinks.h"

#include <memory>
#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>

class Clock;
class SerialPort;
class TcpClient;
class TrafficObserver;

Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcLinkFrames)

// The link lamps of the main window.
enum class LinkLamp {
    LanRequest,    // a LAN request is in flight
    LanReply,      // a LAN reply was accepted
    SerialRequest, // a serial request is in flight
    SerialReply,   // a serial reply was accepted
};

// The polled links, by the device at their far end.
enum class Device {
    Meter,      // the meter's serial port
    Controller, // the controller's TCP link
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
//
// One exchange at a time: whatever talks to the devices holds a LinkClaim while it does.
class DeviceLink : public QObject
{
    Q_OBJECT
public:
    DeviceLink(Clock &clock, std::unique_ptr<SerialPort> meterPort,
               std::unique_ptr<SerialPort> controllerUsbPort, std::unique_ptr<TcpClient> lan,
               QObject *parent = nullptr);
    ~DeviceLink() override;

    Clock &clock() const { return m_clock; }

    // True when the caller runs inside a wait of an exchange that holds the link (a timer
    // tick or a click during a poll cycle): it must leave the link alone.
    bool busy() const;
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
    // byte count the request asks for arrives. Nothing is sent while the port is closed, the
    // link is busy or the program is closing.
    //
    // Replies to the three value requests look alike, so a reply must never be taken for a
    // later request than its own: what arrived before an attempt is written is dropped, and
    // after requests that went unanswered the line must fall quiet before the next one.
    SerialOutcome serialRequest(const modbus::Frame &request);

    // One request on the LAN link whose reply is `count` bytes long. `cc` becomes 0 when a
    // reply was accepted and RetryCount otherwise; it is left alone when the link is down.
    void Read_idTCPClient_data(std::uint8_t count, const modbus::Frame &request, std::int32_t &cc);
    // The same for a 21-byte reply, with longer waits and no progress steps.
    void Read_idTCPClient_data_outs(const modbus::Frame &request, std::uint8_t &c);

    // The serial receiver: takes the newest whole reply among the bytes read so far.
    void vaComm1RxChar();
    // The LAN receiver for a reply of ABytes bytes (at most the size of RxFrame): takes the
    // newest such reply, dropping what cannot begin one.
    void LanRxChar(std::uint8_t ABytes);
    void ClearReadModBusBuffer();
    // Connects the LAN link to `host` on the controller's port, blocking through the clock for
    // at most the connect time-out. False on failure, with the client's errorString() telling
    // why; what to do about a failure is the caller's business.
    bool connectLan(const QString &host);
    void ResetLanConnection();
    void AddReadBytes(std::int32_t ReadCount);
    void Delay(std::uint32_t Num);
    void Set_baud_2(std::int32_t baud);

    // Writes a request to the meter's port one byte at a time. When earlier requests went
    // unanswered, first waits for the line to fall quiet.
    void writeSerial(const QByteArray &request);
    void setLamp(LinkLamp lamp, bool on);

    // The traffic monitor while it is open; null otherwise. The observer must outlive its
    // place here.
    void setTrafficObserver(TrafficObserver *observer);
    // Tells the traffic monitor that an exchange gave up waiting for the reply to its latest
    // request on `link`.
    void reportReplyMissing(TrafficLink link);

signals:
    void lampChanged(LinkLamp lamp, bool on);
    // The link went away by itself: the meter's port closed on a device error, or the
    // controller ended the connection. Nothing reconnects on its own account.
    void linkLost(Device device);
    // The progress window advances one step.
    void progressStep();
    // The last claim on the link was given up: a command that found it busy may run now.
    void freed();

private:
    friend class LinkClaim;

    // Nothing is written once the program is closing or while another exchange holds the link.
    bool maySend() const;
    void sendSerial(const QByteArray &request);
    // Waits until the meter's line has been quiet for SerialQuietWait, dropping all it
    // receives meanwhile; gives up waiting after RetryCount such periods.
    void settleSerialLine();
    // Drops what the meter's port has received and the bytes not yet taken as a reply.
    void discardSerialInput();
    // Returns whether a reply was accepted; false also when the link is down.
    bool lanExchange(std::uint8_t count, const modbus::Frame &request, int dataWaitMs,
                     bool stepProgress);

    Clock &m_clock;
    TrafficTap m_tap;
    std::unique_ptr<TappedSerialPort> m_meterPort;
    std::unique_ptr<TappedSerialPort> m_controllerUsbPort;
    std::unique_ptr<TappedTcpClient> m_lan;
    QByteArray m_serialPending;
    // Serial requests written whose reply has not been taken: a reply may still be coming.
    int m_serialRepliesOwed = 0;
    int m_claims = 0;
    int m_claimDepth = 0;
};

// Holds the link for one exchange, or for a run of them (a poll cycle, a window's read pass).
// Claims taken by the holder's own code nest; a handler that runs inside one of the holder's
// waits (a timer tick, a click) gets none and must do nothing. Waits that bypass the clock
// (a modal dialog) do not count as waits here, so a holder must not open one.
class LinkClaim
{
public:
    explicit LinkClaim(DeviceLink &link);
    ~LinkClaim();
    LinkClaim(const LinkClaim &) = delete;
    LinkClaim &operator=(const LinkClaim &) = delete;

    // False when the link is busy with another exchange.
    bool held() const { return m_held; }

private:
    DeviceLink &m_link;
    bool m_held;
};

// A window's command that comes while another exchange holds the link (a click inside a poll
// cycle's wait) runs once that exchange is over. Returns true when the command was put off:
// the caller returns at once.
template<typename Receiver>
bool deferWhileBusy(DeviceLink &link, Receiver *receiver, void (Receiver::*command)())
{
    if (!link.busy())
        return false;
    QObject::connect(
        &link, &DeviceLink::freed, receiver, command,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection | Qt::UniqueConnection));
    return true;
}
