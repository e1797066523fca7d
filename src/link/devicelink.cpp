#include "devicelink.h"

#include "clock.h"
#include "serialport.h"
#include "tcpclient.h"
#include "trafficobserver.h"

Q_LOGGING_CATEGORY(lcLink, "corvalen.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLinkFrames, "corvalen.link.frames", QtWarningMsg)

namespace {

// Unaccepted serial bytes are dropped once more than this many have gathered.
constexpr qsizetype SerialPendingLimit = 30;
constexpr int LanReceivePasses = 5;
constexpr std::uint32_t LanReceivePassWait = 100;
// The LAN receiver takes at most this much input in one pass.
constexpr qsizetype LanReceiveChunk = 4096;
constexpr int LanDataWait = 100;
constexpr int LanOutputsDataWait = 1000;
constexpr std::uint8_t OutputRecordReplyLength = 21;

} // namespace

LinkClaim::LinkClaim(DeviceLink &link)
    : m_link(link)
    , m_held(!link.busy())
{
    if (m_held && m_link.m_claims++ == 0)
        m_link.m_claimDepth = m_link.m_clock.waitDepth();
}

LinkClaim::~LinkClaim()
{
    if (m_held && --m_link.m_claims == 0)
        emit m_link.freed();
}

DeviceLink::DeviceLink(Clock &clock, std::unique_ptr<SerialPort> meterPort,
                       std::unique_ptr<SerialPort> controllerUsbPort,
                       std::unique_ptr<TcpClient> lan, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_tap{clock}
    , m_meterPort(
          std::make_unique<TappedSerialPort>(std::move(meterPort), TrafficLink::MeterPort, m_tap))
    , m_controllerUsbPort(std::make_unique<TappedSerialPort>(std::move(controllerUsbPort),
                                                             TrafficLink::ControllerUsb, m_tap))
    , m_lan(std::make_unique<TappedTcpClient>(std::move(lan), m_tap))
{
    m_meterPort->setBaudRate(19200);
    m_controllerUsbPort->setBaudRate(115200);
    m_lan->setPort(ControllerTcpPort);
    m_lan->setConnectTimeout(LanConnectTimeout);
    m_meterPort->setLostHandler([this] { emit linkLost(Device::Meter); });
    m_lan->setLostHandler([this] { emit linkLost(Device::Controller); });
}

DeviceLink::~DeviceLink() = default;

bool DeviceLink::busy() const
{
    return m_claims > 0 && m_clock.waitDepth() != m_claimDepth;
}

bool DeviceLink::maySend() const
{
    return !m_clock.waitsAbandoned() && !busy();
}

void DeviceLink::Read_vaComm_data(const modbus::Frame &request)
{
    serialRequest(request);
}

void DeviceLink::Read_vaComm_data_VELM(const modbus::Frame &request)
{
    serialRequest(request);
}

SerialOutcome DeviceLink::serialRequest(const modbus::Frame &request)
{
    SerialOutcome outcome;
    const LinkClaim claim(*this);
    if (!claim.held() || !m_meterPort->isOpen())
        return outcome;
    if (m_serialRepliesOwed > 0)
        settleSerialLine();
    const std::uint8_t expectedByteCount = std::uint8_t(2 * modbus::word(request[4], request[5]));
    const QByteArray bytes = modbus::toByteArray(request);
    while (!outcome.accepted && outcome.attempts < RetryCount && maySend()) {
        ++outcome.attempts;
        rx.clearForRequest();
        discardSerialInput();
        sendSerial(bytes);
        setLamp(LinkLamp::SerialRequest, true);
        setLamp(LinkLamp::SerialReply, false);
        Delay(SerialReplyWait);
        vaComm1RxChar();
        setLamp(LinkLamp::SerialRequest, false);
        outcome.accepted = rx.RxValid && rx.RxFrame[0] == SlaveAddress && rx.RxFrame[1] == 3 &&
                           rx.RxFrame[2] == expectedByteCount;
        if (!outcome.accepted)
            reportReplyMissing(TrafficLink::MeterPort);
    }
    return outcome;
}

void DeviceLink::writeSerial(const QByteArray &request)
{
    const LinkClaim claim(*this);
    if (!claim.held())
        return;
    if (m_serialRepliesOwed > 0)
        settleSerialLine();
    sendSerial(request);
}

void DeviceLink::sendSerial(const QByteArray &request)
{
    if (!maySend() || !m_meterPort->isOpen())
        return;
    qCDebug(lcLinkFrames) << "serial tx" << request.toHex(' ');
    for (const char byte : request)
        m_meterPort->writeByte(std::uint8_t(byte));
    ++m_serialRepliesOwed;
}

void DeviceLink::settleSerialLine()
{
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
    m_serialPending.clear();
    rx.FReadCount = 0;
}

void DeviceLink::vaComm1RxChar()
{
    if (rx.FirmwareMode)
        return;
    const LinkClaim claim(*this);
    if (!claim.held())
        return;
    const QByteArray block = m_meterPort->readAll();
    if (!block.isEmpty())
        qCDebug(lcLinkFrames) << "serial rx" << block.toHex(' ');
    m_serialPending += block;
    AddReadBytes(std::int32_t(block.size()));

    // The newest bytes may complete a reply that began in an earlier read, and stale or noise
    // bytes may sit before it.
    const modbus::ReplyScan scan =
        modbus::scanReplies(m_serialPending, qsizetype(rx.RxFrame.size()));
    if (scan.length > 0) {
        const QByteArrayView reply =
            QByteArrayView(m_serialPending).sliced(scan.start, scan.length);
        std::copy(reply.begin(), reply.end(), rx.RxFrame.begin());
        m_serialPending.clear();
        rx.FReadCount = 0;
        rx.RxValid = true;
        m_serialRepliesOwed = std::max(0, m_serialRepliesOwed - 1);
        return;
    }

    rx.RxValid = false;
    if (rx.FReadCount > SerialPendingLimit) {
        qCDebug(lcLink) << "dropping" << rx.FReadCount << "unaccepted serial bytes";
        m_serialPending.clear();
        rx.FReadCount = 0;
    }
}

void DeviceLink::AddReadBytes(std::int32_t ReadCount)
{
    rx.FReadCount += ReadCount;
}

void DeviceLink::Read_idTCPClient_data(std::uint8_t count, const modbus::Frame &request,
                                       std::int32_t &cc)
{
    if (!m_lan->isConnected())
        return;
    cc = lanExchange(count, request, LanDataWait, true) ? 0 : RetryCount;
}

void DeviceLink::Read_idTCPClient_data_outs(const modbus::Frame &request, std::uint8_t &c)
{
    if (!m_lan->isConnected())
        return;
    c = lanExchange(OutputRecordReplyLength, request, LanOutputsDataWait, false) ? 0 : RetryCount;
}

bool DeviceLink::lanExchange(std::uint8_t count, const modbus::Frame &request, int dataWaitMs,
                             bool stepProgress)
{
    const LinkClaim claim(*this);
    if (!claim.held() || m_clock.waitsAbandoned())
        return false;
    // Nothing received before the request can be its reply.
    m_lan->clearInput();
    const QByteArray bytes = modbus::toByteArray(request);
    qCDebug(lcLinkFrames) << "lan tx" << bytes.toHex(' ');
    if (!m_lan->write(bytes))
        qCDebug(lcLink) << "lan write failed:" << m_lan->errorString();
    if (stepProgress)
        emit progressStep();
    setLamp(LinkLamp::LanRequest, true);
    setLamp(LinkLamp::LanReply, false);

    bool dataSeen = false;
    int passes = 0;
    while (!dataSeen && passes < RetryCount && !m_clock.waitsAbandoned()) {
        ++passes;
        if (stepProgress)
            emit progressStep();
        Delay(LanReplyWait);
        dataSeen = m_lan->waitForData(dataWaitMs);
    }

    setLamp(LinkLamp::LanRequest, false);
    rx.RxValid = false;
    if (dataSeen && passes < RetryCount && m_lan->bytesAvailable() >= 1)
        LanRxChar(count);
    if (!rx.RxValid)
        reportReplyMissing(TrafficLink::ControllerTcp);
    return rx.RxValid;
}

void DeviceLink::LanRxChar(std::uint8_t ABytes)
{
    if (rx.FirmwareMode)
        return;
    const LinkClaim claim(*this);
    if (!claim.held())
        return;
    rx.RxValid = false;
    const qsizetype length = ABytes;
    if (length == 0 || length > qsizetype(rx.RxFrame.size())) {
        qCWarning(lcLink) << "a LAN reply of" << length << "bytes does not fit the receive buffer";
        return;
    }

    // Of several replies waiting on the link the newest whole one is taken. Between passes
    // only what may begin a reply still arriving is kept, so a flood of garbage costs no
    // more memory than one pass takes in.
    QByteArray received;
    QByteArray reply;
    int pass = 0;
    do {
        ++pass;
        Delay(LanReceivePassWait);
        received += m_lan->take(LanReceiveChunk);
        const modbus::ReplyScan scan =
            modbus::scanReplies(received, qsizetype(rx.RxFrame.size()), length);
        if (scan.length > 0)
            reply = received.sliced(scan.start, scan.length);
        received.remove(0, scan.pendingFrom);
    } while (m_lan->bytesAvailable() > 0 && pass < LanReceivePasses);
    if (reply.isEmpty())
        return;

    qCDebug(lcLinkFrames) << "lan rx" << reply.toHex(' ');
    // A zeroed work buffer would pass its checksum test; the receiver has always refused a
    // checksum of zero.
    if (modbus::ModbusCRC16(reply, std::size_t(reply.size())) == 0)
        return;
    std::copy(reply.cbegin(), reply.cend(), rx.RxFrame.begin());
    rx.RxValid = true;
}

void DeviceLink::ClearReadModBusBuffer()
{
    const LinkClaim claim(*this);
    if (!claim.held())
        return;
    if (m_lan->isConnected()) {
        m_lan->clearInput();
        Delay(LanReplyWait);
    }
    if (m_meterPort->isOpen()) {
        discardSerialInput();
        Delay(SerialReplyWait);
    }
}

bool DeviceLink::connectLan(const QString &host)
{
    m_lan->setHost(host);
    m_lan->setPort(ControllerTcpPort);
    const bool connected = m_lan->connectToHost();
    if (!connected)
        qCDebug(lcLink) << "lan connect to" << host << "failed:" << m_lan->errorString();
    return connected;
}

void DeviceLink::ResetLanConnection()
{
    const LinkClaim claim(*this);
    if (!claim.held())
        return;
    m_lan->disconnectFromHost();
    if (m_lan->isConnected()) {
        m_lan->clearInput();
        m_lan->closeSocket();
        m_lan->disconnectFromHost();
        Delay(100);
    }
}

void DeviceLink::Delay(std::uint32_t Num)
{
    // Bytes written one by one before a wait are one frame.
    m_meterPort->flushWrites();
    m_controllerUsbPort->flushWrites();
    m_clock.delay(Num);
}

void DeviceLink::Set_baud_2(std::int32_t baud)
{
    if (baud == 19200 || baud == 115200)
        m_controllerUsbPort->setBaudRate(baud);
}

void DeviceLink::setTrafficObserver(TrafficObserver *observer)
{
    m_meterPort->flushWrites();
    m_controllerUsbPort->flushWrites();
    m_tap.observer = observer;
}

void DeviceLink::reportReplyMissing(TrafficLink link)
{
    if (!m_tap.observer)
        return;
    if (link != TrafficLink::ControllerTcp)
        (link == TrafficLink::MeterPort ? m_meterPort : m_controllerUsbPort)->flushWrites();
    m_tap.observer->replyMissing(link, m_clock.elapsedMs());
}

void DeviceLink::setLamp(LinkLamp lamp, bool on)
{
    emit lampChanged(lamp, on);
}
