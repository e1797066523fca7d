#pragma once

#include "clock.h"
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
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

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
    // is given back when the session ends. Empty while another session holds it: freed()
    // tells when it is free. `cancelled` is asked at every wait; once it holds, the
    // session's waits end and its exchanges report ExchangeFailure::Abandoned (a window
    // closed under its command). Whoever makes it hold wakes the clock.
    std::optional<LinkSession> take(std::function<bool()> cancelled = {});
    // True while a session holds the link.
    bool busy() const { return m_held; }

    bool isUp(Route route) const;
    // The meter's or the controller's USB port name, or the controller's address and port,
    // for messages.
    QString place(Route route) const;
    QString portName(Route route) const;
    void setPortName(Route route, const QString &name);
    // The speed of the controller's USB port: 19200 or 115200; other values change nothing.
    void setControllerUsbBaud(std::int32_t baud);
    std::int32_t controllerUsbBaud() const;

    // The traffic monitor while it is open; null otherwise. The observer must outlive its
    // place here.
    void setTrafficObserver(TrafficObserver *observer);

signals:
    void lampChanged(LinkLamp lamp, bool on);
    // The link went away by itself: the meter's port closed on a device error, or the
    // controller ended the connection. The monitoring core, not the link, connects it again.
    void linkLost(Device device);
    // The progress window advances one step.
    void progressStep();
    // The session holding the link ended: a command that found it busy may run now.
    void freed();

private:
    friend class LinkSession;

    QCoro::Task<Reply> serialExchange(QByteArray request, Expect expect, ExchangePolicy policy);
    QCoro::Task<Reply> lanExchange(QByteArray request, Expect expect, ExchangePolicy policy);
    Reply usbWrite(const QByteArray &request);
    // The serial receiver: takes what the meter's port has received and finds the newest
    // whole reply among the bytes read so far.
    std::optional<QByteArray> receiveSerialReply();
    // Takes what the LAN link has received into `scanner`; true when anything came.
    bool takeLanInput(LanReplyScanner &scanner);
    // Drops what waits on the LAN link and on the meter's port.
    void ClearReadModBusBuffer();
    // Waits `ms`, or less once the session is cancelled.
    Clock::Wait Delay(std::uint32_t ms);
    // Keeps the line of `route` silent for the RTU frame gap before a request goes out.
    QCoro::Task<> keepSilentInterval(Route route);
    void noteLineActive(Route route);
    // Writes a request to the meter's port one byte at a time, as one frame.
    void writeSerial(const QByteArray &request);
    // When earlier requests went unanswered, waits until the meter's line has been quiet for
    // SerialQuietWait, dropping all it receives meanwhile, so a late reply cannot pass for
    // the next one's; gives up waiting after RetryCount such periods.
    QCoro::Task<> settleSerialLine();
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
    std::function<bool()> m_cancelled;
    // When each line last carried a byte, for the silent interval.
    std::int64_t m_lineActiveAt[3] = {-std::int64_t(RtuSilentInterval),
                                      -std::int64_t(RtuSilentInterval),
                                      -std::int64_t(RtuSilentInterval)};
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

    // Gives the link back now rather than when the session object goes; the session is
    // unusable after.
    void release();

    DeviceLink &link() const { return *m_link; }

    // Writes `request` on `route` and waits for the answer `expect` describes; the reply
    // comes as soon as the answer is complete, or once the policy's waits are over.
    QCoro::Task<Reply> exchange(Route route, QByteArray request, Expect expect,
                                ExchangePolicy policy);
    // A read request and the reply it asks for.
    QCoro::Task<Reply> read(Route route, modbus::Frame request, ExchangePolicy policy);
    // The main window's three reads: on the meter's port, on the LAN link, and the meter's
    // output records on the LAN link.
    QCoro::Task<Reply> readMeterPort(modbus::Frame request);
    QCoro::Task<Reply> readControllerLan(modbus::Frame request);
    QCoro::Task<Reply> readOutputRecordsOverLan(modbus::Frame request);

    // co_await pause(ms): a pause with nothing on the wire, cut short when the session is
    // cancelled.
    [[nodiscard]] Clock::Wait pause(std::uint32_t ms);
    // Discards what waits on the LAN link and on the meter's port.
    void drain();
    // The window that holds the session was closed, or the program is closing.
    bool cancelled() const;
    // From now on the session is cancelled also once `cancelled` holds.
    void cancelAlsoWhen(std::function<bool()> cancelled);
    bool isUp(Route route) const { return m_link->isUp(route); }
    void setLamp(LinkLamp lamp, bool on);

    // Opens a serial port; false with the reason in errorString().
    bool open(Route route);
    void close(Route route);
    QString errorString(Route route) const;
    // True when the open failed because the user may not use the device.
    bool accessDenied(Route route) const;
    // Connects the LAN link to `host` on the controller's port, waiting at most the connect
    // time-out; false with the reason in errorString().
    QCoro::Task<bool> connectLan(QString host);
    // The host of the last connect.
    QString lanHost() const;
    // Drops the LAN link after a failed connect.
    QCoro::Task<> ResetLanConnection();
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
