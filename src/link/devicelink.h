#pragma once

#include "exchange.h"
#include "linkstate.h"
#include "receivers.h"

#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QLatin1StringView>
#include <QLoggingCategory>
#include <QObject>

class Clock;
class LinkSession;
class SerialPort;
class TcpClient;
class TappedSerialPort;
class TappedTcpClient;
class TrafficObserver;
struct TrafficTap;
enum class TrafficLink : std::uint8_t;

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

// The device's name, as the status bar and the service's log show it.
constexpr QLatin1StringView deviceName(Device device)
{
    return device == Device::Meter ? QLatin1StringView("VELM") : QLatin1StringView("DOVIK");
}

// The device links: the meter's serial port, the controller's USB serial port and the
// controller's TCP link. Whatever talks to a device takes the link first (take()) and
// exchanges frames through the session it gets; the link owns the transports, the
// receivers, the matching of replies and the retries, and keeps exchanges one at a time.
// It knows no widget and reports through its signals.
class DeviceLink : public QObject
{
    Q_OBJECT
public:
    DeviceLink(Clock &clock, std::unique_ptr<SerialPort> meterPort,
               std::unique_ptr<SerialPort> controllerUsbPort, std::unique_ptr<TcpClient> lan,
               QObject *parent = nullptr);
    ~DeviceLink() override;

    Clock &clock() const { return m_clock; }

    // Takes the link for an exchange or a run of them (a poll cycle, a window's command); it
    // is given back when the session ends. Empty while another session holds it and the
    // caller runs inside one of its waits (a timer tick, a click): such code must leave the
    // link alone. `cancelled` is asked after every wait; once it holds, the session's
    // exchanges stop and report ExchangeFailure::Abandoned (a window closed under its
    // command).
    std::optional<LinkSession> take(std::function<bool()> cancelled = {});
    // True while a session holds the link and the caller runs inside one of its waits.
    bool busy() const;

    bool isUp(Route route) const;
    // The meter's or the controller's USB port name, or the controller's address and port,
    // for messages.
    QString place(Route route) const;
    QString portName(Route route) const;
    void setPortName(Route route, const QString &name);
    // The speed of the controller's USB port: 19200 or 115200; other values change nothing.
    void Set_baud_2(std::int32_t baud);
    std::int32_t controllerUsbBaud() const;

    // The traffic monitor while it is open; null otherwise. The observer must outlive its
    // place here.
    void setTrafficObserver(TrafficObserver *observer);

signals:
    void lampChanged(LinkLamp lamp, bool on);
    // The link went away by itself: the meter's port closed on a device error, or the
    // controller ended the connection. Nothing reconnects on its own account.
    void linkLost(Device device);
    // The progress window advances one step.
    void progressStep();
    // The session holding the link ended: a command that found it busy may run now.
    void freed();

private:
    friend class LinkSession;

    Reply serialExchange(const QByteArray &request, Expect expect, const ExchangePolicy &policy);
    Reply lanExchange(const QByteArray &request, Expect expect, const ExchangePolicy &policy);
    Reply usbWrite(const QByteArray &request);
    // The serial receiver: takes what the meter's port has received and finds the newest
    // whole reply among the bytes read so far.
    std::optional<QByteArray> vaComm1RxChar();
    // The LAN receiver for a reply of ABytes bytes: takes the newest such reply, dropping
    // what cannot begin one.
    std::optional<QByteArray> LanRxChar(qsizetype ABytes);
    void ClearReadModBusBuffer();
    void Delay(std::uint32_t Num);
    // Writes a request to the meter's port one byte at a time. When earlier requests went
    // unanswered, first waits for the line to fall quiet: a late reply then cannot pass for
    // the next one's.
    void writeSerial(const QByteArray &request);
    // Waits until the meter's line has been quiet for SerialQuietWait, dropping all it
    // receives meanwhile; gives up waiting after RetryCount such periods.
    void settleSerialLine();
    // Drops what the meter's port has received and the bytes not yet taken as a reply.
    void discardSerialInput();
    void setLamp(LinkLamp lamp, bool on);
    // Tells the traffic monitor that an exchange gave up waiting for the reply to its latest
    // request on `link`.
    void reportReplyMissing(TrafficLink link);
    bool cancelled() const;
    TappedSerialPort &serialPort(Route route) const;

    Clock &m_clock;
    std::unique_ptr<TrafficTap> m_tap;
    std::unique_ptr<TappedSerialPort> m_meterPort;
    std::unique_ptr<TappedSerialPort> m_controllerUsbPort;
    std::unique_ptr<TappedTcpClient> m_lan;
    SerialReceiver m_serialReceiver;
    // Set while a firmware upload has the meter's port: the receivers then leave it alone.
    bool m_firmwareMode = false;
    // Serial requests written whose reply has not been taken: a reply may still be coming.
    int m_serialRepliesOwed = 0;
    bool m_held = false;
    int m_holderDepth = 0;
    std::function<bool()> m_cancelled;
};

// The link, held for as long as the session lives. Every exchange with a device goes through
// one: it returns the accepted reply or why there is none, with the waits and attempts of the
// policy given, and keeps the lamps and the traffic monitor up to date.
class LinkSession
{
public:
    LinkSession(LinkSession &&other) noexcept;
    LinkSession &operator=(LinkSession &&) = delete;
    LinkSession(const LinkSession &) = delete;
    LinkSession &operator=(const LinkSession &) = delete;
    ~LinkSession();

    DeviceLink &link() const { return *m_link; }

    // Writes `request` on `route` and waits for the answer `expect` describes.
    Reply exchange(Route route, const QByteArray &request, Expect expect,
                   const ExchangePolicy &policy);
    // A read request and the reply it asks for.
    Reply read(Route route, const modbus::Frame &request, const ExchangePolicy &policy);
    // The main window's three reads: on the meter's port, on the LAN link, and the meter's
    // output records on the LAN link.
    Reply Read_vaComm_data(const modbus::Frame &request);
    Reply Read_idTCPClient_data(const modbus::Frame &request);
    Reply Read_idTCPClient_data_outs(const modbus::Frame &request);

    // Waits while window events are handled.
    void pause(std::uint32_t ms);
    // Discards what waits on the LAN link and on the meter's port, each followed by its wait.
    void drain();
    // The window that holds the session was closed, or the program is closing.
    bool cancelled() const;
    bool isUp(Route route) const { return m_link->isUp(route); }
    void setLamp(LinkLamp lamp, bool on);

    // Opens a serial port; false with the reason in errorString().
    bool open(Route route);
    void close(Route route);
    QString errorString(Route route) const;
    // True when the open failed because the user may not use the device.
    bool accessDenied(Route route) const;
    // Connects the LAN link to `host` on the controller's port, blocking through the clock
    // for at most the connect time-out; false with the reason in errorString().
    bool connectLan(const QString &host);
    // The host of the last connect.
    QString lanHost() const;
    // Drops the LAN link after a failed connect.
    void ResetLanConnection();
    // Discards the LAN link's input and closes it.
    void closeLan();
    // Closes the LAN link the gentle way, as after the disconnect notice.
    void disconnectLan();

    // For the firmware loaders only, which speak no Modbus: the serial port of `route`, and
    // the flag that keeps the receivers away from the meter's port meanwhile.
    SerialPort &loaderPort(Route route);
    void setFirmwareMode(bool on);

private:
    friend class DeviceLink;
    explicit LinkSession(DeviceLink &link);

    DeviceLink *m_link;
};
