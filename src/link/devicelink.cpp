#include "devicelink.h"

#include "clock.h"
#include "serialport.h"
#include "tappedlinks.h"
#include "tcpclient.h"
#include "trafficobserver.h"

Q_LOGGING_CATEGORY(lcLink, "corvalen.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLinkFrames, "corvalen.link.frames", QtWarningMsg)

namespace {

constexpr int LanReceivePasses = 5;
constexpr std::uint32_t LanReceivePassWait = 100;
// The LAN receiver takes at most this much input in one pass.
constexpr qsizetype LanReceiveChunk = 4096;
constexpr std::uint32_t LanResetSettle = 100;
// The header names the request; the rest of a frame may hold a WiFi key or a phone number,
// which never goes to a log.
constexpr qsizetype LoggedHeader = 6;

QByteArray loggedHead(const QByteArray &frame)
{
    if (frame.size() <= 8)
        return frame.toHex(' ');
    return frame.first(LoggedHeader).toHex(' ') + QByteArrayLiteral(" … (") +
           QByteArray::number(frame.size()) + QByteArrayLiteral(" bytes)");
}

Reply failed(ExchangeFailure failure, int writes = 0)
{
    Reply reply;
    reply.failure = failure;
    reply.writes = writes;
    return reply;
}

} // namespace

DeviceLink::DeviceLink(Clock &clock, std::unique_ptr<SerialPort> meterPort,
                       std::unique_ptr<SerialPort> controllerUsbPort,
                       std::unique_ptr<TcpClient> lan, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_tap(std::make_unique<TrafficTap>(TrafficTap{clock}))
    , m_meterPort(
          std::make_unique<TappedSerialPort>(std::move(meterPort), TrafficLink::MeterPort, *m_tap))
    , m_controllerUsbPort(std::make_unique<TappedSerialPort>(std::move(controllerUsbPort),
                                                             TrafficLink::ControllerUsb, *m_tap))
    , m_lan(std::make_unique<TappedTcpClient>(std::move(lan), *m_tap))
{
    m_meterPort->setBaudRate(19200);
    m_controllerUsbPort->setBaudRate(115200);
    m_lan->setPort(ControllerTcpPort);
    m_lan->setConnectTimeout(LanConnectTimeout);
    m_meterPort->setLostHandler([this] { emit linkLost(Device::Meter); });
    m_lan->setLostHandler([this] { emit linkLost(Device::Controller); });
}

DeviceLink::~DeviceLink() = default;

std::optional<LinkSession> DeviceLink::take(std::function<bool()> cancelled)
{
    if (m_held) {
        if (!busy())
            qCWarning(lcLink) << "the link's holder asked for it again";
        return std::nullopt;
    }
    m_held = true;
    m_holderDepth = m_clock.waitDepth();
    m_cancelled = std::move(cancelled);
    return LinkSession(*this);
}

bool DeviceLink::busy() const
{
    return m_held && m_clock.waitDepth() != m_holderDepth;
}

bool DeviceLink::cancelled() const
{
    return m_clock.waitsAbandoned() || (m_cancelled && m_cancelled());
}

bool DeviceLink::isUp(Route route) const
{
    switch (route) {
    case Route::MeterPort:
        return m_meterPort->isOpen();
    case Route::ControllerUsb:
        return m_controllerUsbPort->isOpen();
    case Route::ControllerLan:
        return m_lan->isConnected();
    }
    return false;
}

QString DeviceLink::place(Route route) const
{
    if (route == Route::ControllerLan)
        return QStringLiteral("%1:%2").arg(m_lan->host()).arg(m_lan->port());
    return serialPort(route).portName();
}

QString DeviceLink::portName(Route route) const
{
    return serialPort(route).portName();
}

void DeviceLink::setPortName(Route route, const QString &name)
{
    serialPort(route).setPortName(name);
}

TappedSerialPort &DeviceLink::serialPort(Route route) const
{
    return route == Route::ControllerUsb ? *m_controllerUsbPort : *m_meterPort;
}

void DeviceLink::Set_baud_2(std::int32_t baud)
{
    if (baud == 19200 || baud == 115200)
        m_controllerUsbPort->setBaudRate(baud);
}

std::int32_t DeviceLink::controllerUsbBaud() const
{
    return m_controllerUsbPort->baudRate();
}

Reply DeviceLink::serialExchange(const QByteArray &request, Expect expect,
                                 const ExchangePolicy &policy)
{
    if (!m_meterPort->isOpen())
        return failed(ExchangeFailure::LinkDown);
    if (policy.drainFirst) {
        ClearReadModBusBuffer();
        if (cancelled())
            return failed(ExchangeFailure::Abandoned);
    }
    const bool awaited = expect.kind != Expect::Kind::Nothing;
    const int attempts = awaited ? policy.passes : 1;
    Reply reply;
    while (reply.writes < attempts) {
        if (reply.writes == 0 || policy.quietBeforeEachWrite)
            settleSerialLine();
        if (!m_meterPort->isOpen())
            return failed(ExchangeFailure::LinkDown, reply.writes);
        if (cancelled())
            return failed(ExchangeFailure::Abandoned, reply.writes);
        ++reply.writes;
        discardSerialInput();
        writeSerial(request);
        if (awaited) {
            setLamp(LinkLamp::SerialRequest, true);
            setLamp(LinkLamp::SerialReply, false);
        }
        Delay(policy.passWait);
        const std::optional<QByteArray> frame = vaComm1RxChar();
        if (!awaited) {
            reply.failure = ExchangeFailure::None;
            return reply;
        }
        setLamp(LinkLamp::SerialRequest, false);
        if (frame && expect.accepts(*frame, request)) {
            setLamp(LinkLamp::SerialReply, true);
            reply.failure = ExchangeFailure::None;
            reply.frame = *frame;
            return reply;
        }
        reportReplyMissing(TrafficLink::MeterPort);
    }
    return reply;
}

void DeviceLink::writeSerial(const QByteArray &request)
{
    if (!m_meterPort->isOpen() || m_clock.waitsAbandoned())
        return;
    qCDebug(lcLinkFrames) << "serial tx" << loggedHead(request);
    for (const char byte : request)
        m_meterPort->writeByte(std::uint8_t(byte));
    ++m_serialRepliesOwed;
}

void DeviceLink::settleSerialLine()
{
    if (m_serialRepliesOwed == 0)
        return;
    if (!m_meterPort->isOpen()) {
        m_serialRepliesOwed = 0;
        return;
    }
    qCDebug(lcLink) << m_serialRepliesOwed << "serial replies missing; waiting for a quiet line";
    bool quiet = false;
    for (int period = 0; period < RetryCount && !quiet && !m_clock.waitsAbandoned(); ++period) {
        discardSerialInput();
        Delay(SerialQuietWait);
        quiet = m_meterPort->readAll().isEmpty();
    }
    discardSerialInput();
    m_serialRepliesOwed = 0;
}

void DeviceLink::discardSerialInput()
{
    m_meterPort->readAll();
    m_serialReceiver.clear();
}

std::optional<QByteArray> DeviceLink::vaComm1RxChar()
{
    if (m_firmwareMode)
        return std::nullopt;
    const QByteArray block = m_meterPort->readAll();
    if (!block.isEmpty())
        qCDebug(lcLinkFrames) << "serial rx" << block.toHex(' ');
    std::optional<QByteArray> reply = m_serialReceiver.take(block);
    if (reply)
        m_serialRepliesOwed = std::max(0, m_serialRepliesOwed - 1);
    return reply;
}

Reply DeviceLink::lanExchange(const QByteArray &request, Expect expect,
                              const ExchangePolicy &policy)
{
    if (!m_lan->isConnected())
        return failed(ExchangeFailure::LinkDown);
    if (policy.drainFirst) {
        ClearReadModBusBuffer();
        if (cancelled())
            return failed(ExchangeFailure::Abandoned);
        if (!m_lan->isConnected())
            return failed(ExchangeFailure::LinkDown);
    }
    const auto write = [&] {
        // Whatever waits on the link now came before this write and cannot be its answer.
        m_lan->clearInput();
        qCDebug(lcLinkFrames).noquote() << "lan tx" << loggedHead(request);
        if (!m_lan->write(request))
            qCDebug(lcLink) << "lan write failed:" << m_lan->errorString();
    };
    const bool awaited = expect.kind != Expect::Kind::Nothing && policy.passes > 0;

    Reply reply;
    for (;;) {
        write();
        ++reply.writes;
        if (policy.stepsProgress)
            emit progressStep();
        if (awaited) {
            setLamp(LinkLamp::LanRequest, true);
            setLamp(LinkLamp::LanReply, false);
        }
        if (policy.afterWrite > 0) {
            Delay(policy.afterWrite);
            if (cancelled()) {
                setLamp(LinkLamp::LanRequest, false);
                return failed(ExchangeFailure::Abandoned, reply.writes);
            }
        }
        if (!awaited) {
            reply.failure = ExchangeFailure::None;
            return reply;
        }

        bool dataSeen = false;
        int pass = 0;
        while (!dataSeen && pass < policy.passes && m_lan->isConnected()) {
            ++pass;
            if (pass > 1 && policy.resend == Resend::EachPass) {
                write();
                ++reply.writes;
            }
            if (policy.stepsProgress)
                emit progressStep();
            Delay(policy.passWait);
            if (cancelled()) {
                setLamp(LinkLamp::LanRequest, false);
                return failed(ExchangeFailure::Abandoned, reply.writes);
            }
            dataSeen = m_lan->waitForData(policy.dataWait);
        }
        setLamp(LinkLamp::LanRequest, false);

        if (expect.kind == Expect::Kind::AnyData) {
            if (dataSeen) {
                reply.failure = ExchangeFailure::None;
                return reply;
            }
        } else {
            const bool taken = policy.lastPassCounts ? m_lan->bytesAvailable() > 0
                                                     : dataSeen && pass < policy.passes &&
                                                           m_lan->bytesAvailable() > 0;
            const std::optional<QByteArray> frame =
                taken ? LanRxChar(expect.replyLength()) : std::nullopt;
            if (cancelled())
                return failed(ExchangeFailure::Abandoned, reply.writes);
            if (frame && expect.accepts(*frame, request)) {
                setLamp(LinkLamp::LanReply, true);
                reply.failure = ExchangeFailure::None;
                reply.frame = *frame;
                return reply;
            }
        }
        reportReplyMissing(TrafficLink::ControllerTcp);
        if (!m_lan->isConnected())
            return failed(ExchangeFailure::LinkDown, reply.writes);
        if (policy.resend != Resend::AfterWrongAnswer || !dataSeen ||
            reply.writes >= policy.writeBound)
            return reply;
        qCDebug(lcLink) << "no answer to the frame, writing it again";
    }
}

std::optional<QByteArray> DeviceLink::LanRxChar(qsizetype ABytes)
{
    if (m_firmwareMode)
        return std::nullopt;
    if (ABytes <= 0 || ABytes > LongestReply) {
        qCWarning(lcLink) << "a LAN reply of" << ABytes << "bytes is longer than any reply";
        return std::nullopt;
    }
    LanReplyScanner scanner(ABytes);
    int pass = 0;
    do {
        ++pass;
        Delay(LanReceivePassWait);
        scanner.add(m_lan->take(LanReceiveChunk));
    } while (m_lan->bytesAvailable() > 0 && pass < LanReceivePasses);
    const std::optional<QByteArray> reply = scanner.reply();
    if (reply)
        qCDebug(lcLinkFrames) << "lan rx" << reply->toHex(' ');
    return reply;
}

Reply DeviceLink::usbWrite(const QByteArray &request)
{
    if (!m_controllerUsbPort->isOpen())
        return failed(ExchangeFailure::LinkDown);
    qCDebug(lcLinkFrames).noquote() << "usb tx" << loggedHead(request);
    for (const char byte : request)
        m_controllerUsbPort->writeByte(std::uint8_t(byte));
    m_controllerUsbPort->flushWrites();
    Reply reply;
    reply.failure = ExchangeFailure::None;
    reply.writes = 1;
    return reply;
}

void DeviceLink::ClearReadModBusBuffer()
{
    if (m_lan->isConnected()) {
        m_lan->clearInput();
        Delay(LanReplyWait);
    }
    if (m_meterPort->isOpen()) {
        discardSerialInput();
        Delay(SerialReplyWait);
    }
}

void DeviceLink::Delay(std::uint32_t Num)
{
    // Bytes written one by one before a wait are one frame.
    m_meterPort->flushWrites();
    m_controllerUsbPort->flushWrites();
    m_clock.delay(Num);
}

void DeviceLink::setTrafficObserver(TrafficObserver *observer)
{
    m_meterPort->flushWrites();
    m_controllerUsbPort->flushWrites();
    m_tap->observer = observer;
}

void DeviceLink::reportReplyMissing(TrafficLink link)
{
    if (!m_tap->observer)
        return;
    if (link != TrafficLink::ControllerTcp)
        (link == TrafficLink::MeterPort ? m_meterPort : m_controllerUsbPort)->flushWrites();
    m_tap->observer->replyMissing(link, m_clock.elapsedMs());
}

void DeviceLink::setLamp(LinkLamp lamp, bool on)
{
    emit lampChanged(lamp, on);
}

LinkSession::LinkSession(DeviceLink &link)
    : m_link(&link)
{}

LinkSession::LinkSession(LinkSession &&other) noexcept
    : m_link(std::exchange(other.m_link, nullptr))
{}

LinkSession::~LinkSession()
{
    if (!m_link)
        return;
    m_link->m_held = false;
    m_link->m_cancelled = {};
    emit m_link->freed();
}

Reply LinkSession::exchange(Route route, const QByteArray &request, Expect expect,
                            const ExchangePolicy &policy)
{
    if (m_link->busy())
        return failed(ExchangeFailure::Busy);
    if (m_link->m_clock.waitsAbandoned())
        return failed(ExchangeFailure::Abandoned);
    switch (route) {
    case Route::MeterPort:
        return m_link->serialExchange(request, expect, policy);
    case Route::ControllerLan:
        return m_link->lanExchange(request, expect, policy);
    case Route::ControllerUsb:
        return m_link->usbWrite(request);
    }
    return failed(ExchangeFailure::LinkDown);
}

Reply LinkSession::read(Route route, const modbus::Frame &request, const ExchangePolicy &policy)
{
    return exchange(route, modbus::toByteArray(request), Expect::replyTo(request), policy);
}

Reply LinkSession::Read_vaComm_data(const modbus::Frame &request)
{
    return read(Route::MeterPort, request, policy::SerialRead);
}

Reply LinkSession::Read_idTCPClient_data(const modbus::Frame &request)
{
    return read(Route::ControllerLan, request, policy::LanRead);
}

Reply LinkSession::Read_idTCPClient_data_outs(const modbus::Frame &request)
{
    return read(Route::ControllerLan, request, policy::LanOutputRecordRead);
}

void LinkSession::pause(std::uint32_t ms)
{
    m_link->Delay(ms);
}

void LinkSession::drain()
{
    m_link->ClearReadModBusBuffer();
}

bool LinkSession::cancelled() const
{
    return m_link->cancelled();
}

void LinkSession::setLamp(LinkLamp lamp, bool on)
{
    m_link->setLamp(lamp, on);
}

bool LinkSession::open(Route route)
{
    if (route == Route::ControllerLan)
        return m_link->m_lan->isConnected();
    TappedSerialPort &port = m_link->serialPort(route);
    return port.isOpen() || port.open();
}

void LinkSession::close(Route route)
{
    if (route == Route::ControllerLan) {
        closeLan();
        return;
    }
    m_link->serialPort(route).close();
}

QString LinkSession::errorString(Route route) const
{
    if (route == Route::ControllerLan)
        return m_link->m_lan->errorString();
    return m_link->serialPort(route).errorString();
}

bool LinkSession::accessDenied(Route route) const
{
    return route != Route::ControllerLan && m_link->serialPort(route).accessDenied();
}

bool LinkSession::connectLan(const QString &host)
{
    TcpClient &lan = *m_link->m_lan;
    lan.setHost(host);
    lan.setPort(ControllerTcpPort);
    const bool connected = lan.connectToHost();
    if (!connected)
        qCDebug(lcLink) << "lan connect to" << host << "failed:" << lan.errorString();
    return connected;
}

QString LinkSession::lanHost() const
{
    return m_link->m_lan->host();
}

void LinkSession::ResetLanConnection()
{
    TcpClient &lan = *m_link->m_lan;
    lan.disconnectFromHost();
    if (lan.isConnected()) {
        lan.clearInput();
        lan.closeSocket();
        lan.disconnectFromHost();
        pause(LanResetSettle);
    }
}

void LinkSession::closeLan()
{
    TcpClient &lan = *m_link->m_lan;
    lan.clearInput();
    lan.closeSocket();
    lan.disconnectFromHost();
}

void LinkSession::disconnectLan()
{
    m_link->m_lan->disconnectFromHost();
}

SerialPort &LinkSession::loaderPort(Route route)
{
    return m_link->serialPort(route);
}

void LinkSession::setFirmwareMode(bool on)
{
    m_link->m_firmwareMode = on;
    if (on)
        m_link->m_serialReceiver.clear();
}
