#include "devicelink.h"

#include "clock.h"
#include "serialport.h"
#include "tcpclient.h"

Q_LOGGING_CATEGORY(lcLink, "corvalen.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLinkFrames, "corvalen.link.frames", QtWarningMsg)

namespace {

// Unaccepted serial bytes are dropped once more than this many have gathered.
constexpr qsizetype SerialPendingLimit = 30;
// Slave, function and a two-byte checksum: nothing shorter can be a reply.
constexpr qsizetype ShortestFrame = 4;
constexpr int LanReceivePasses = 5;
constexpr std::uint32_t LanReceivePassWait = 100;
constexpr int LanDataWait = 100;
constexpr int LanOutputsDataWait = 1000;
constexpr std::uint8_t OutputRecordReplyLength = 21;

bool checksumPasses(const QByteArray &frame)
{
    return frame.size() >= ShortestFrame && modbus::checkCrc(frame);
}

} // namespace

DeviceLink::DeviceLink(Clock &clock, std::unique_ptr<SerialPort> meterPort,
                       std::unique_ptr<SerialPort> controllerUsbPort,
                       std::unique_ptr<TcpClient> lan, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_meterPort(std::move(meterPort))
    , m_controllerUsbPort(std::move(controllerUsbPort))
    , m_lan(std::move(lan))
{
    m_meterPort->setBaudRate(19200);
    m_controllerUsbPort->setBaudRate(115200);
    m_lan->setPort(ControllerTcpPort);
    m_lan->setConnectTimeout(LanConnectTimeout);
    m_meterPort->setLostHandler([this] { emit linkLost(Device::Meter); });
    m_lan->setLostHandler([this] { emit linkLost(Device::Controller); });
}

DeviceLink::~DeviceLink() = default;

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
    if (!m_meterPort->isOpen())
        return outcome;
    const std::uint8_t expectedByteCount = std::uint8_t(2 * modbus::word(request[4], request[5]));
    const QByteArray bytes = modbus::toByteArray(request);
    while (!outcome.accepted && outcome.attempts < RetryCount) {
        ++outcome.attempts;
        rx.clearForRequest();
        writeSerial(bytes);
        setLamp(LinkLamp::SerialRequest, true);
        setLamp(LinkLamp::SerialReply, false);
        Delay(SerialReplyWait);
        vaComm1RxChar();
        setLamp(LinkLamp::SerialRequest, false);
        outcome.accepted = rx.RxValid && rx.RxFrame[0] == SlaveAddress && rx.RxFrame[1] == 3 &&
                           rx.RxFrame[2] == expectedByteCount;
    }
    return outcome;
}

void DeviceLink::writeSerial(const QByteArray &request)
{
    qCDebug(lcLinkFrames) << "serial tx" << request.toHex(' ');
    for (const char byte : request)
        m_meterPort->writeByte(std::uint8_t(byte));
}

void DeviceLink::vaComm1RxChar()
{
    if (rx.FirmwareMode)
        return;
    const QByteArray block = m_meterPort->readAll();
    if (!block.isEmpty())
        qCDebug(lcLinkFrames) << "serial rx" << block.toHex(' ');
    m_serialPending += block;
    AddReadBytes(std::int32_t(block.size()));

    // The newest bytes may complete a reply that began in an earlier read, and stale or noise
    // bytes may sit before it: accept the longest tail that is a whole frame.
    const qsizetype pending = m_serialPending.size();
    const qsizetype firstStart = std::max<qsizetype>(0, pending - qsizetype(rx.RxFrame.size()));
    for (qsizetype start = firstStart; pending - start >= ShortestFrame; ++start) {
        const QByteArray candidate = m_serialPending.sliced(start);
        if (checksumPasses(candidate)) {
            std::copy(candidate.cbegin(), candidate.cend(), rx.RxFrame.begin());
            m_serialPending.clear();
            rx.FReadCount = 0;
            rx.RxValid = true;
            return;
        }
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
    while (!dataSeen && passes < RetryCount) {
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
    return rx.RxValid;
}

void DeviceLink::LanRxChar(std::uint8_t ABytes)
{
    if (rx.FirmwareMode)
        return;
    rx.RxValid = false;
    QByteArray work(ABytes, '\0');

    // Of several replies waiting on the link the newest whole one is tested; a shorter
    // remainder is thrown away.
    int pass = 0;
    do {
        ++pass;
        Delay(LanReceivePassWait);
        if (m_lan->bytesAvailable() > 0) {
            if (m_lan->bytesAvailable() >= ABytes)
                work = m_lan->take(ABytes);
            if (m_lan->bytesAvailable() < ABytes)
                m_lan->clearInput();
        }
    } while (m_lan->bytesAvailable() > 0 && pass < LanReceivePasses);
    if (pass >= LanReceivePasses)
        return;

    qCDebug(lcLinkFrames) << "lan rx" << work.toHex(' ');
    const std::uint16_t crc = modbus::ModbusCRC16(work, std::size_t(work.size()));
    if (!checksumPasses(work) || crc == 0)
        return;
    std::copy(work.cbegin(), work.cend(), rx.RxFrame.begin());
    rx.RxValid = true;
}

void DeviceLink::ClearReadModBusBuffer()
{
    if (m_lan->isConnected()) {
        m_lan->clearInput();
        Delay(LanReplyWait);
    }
    if (m_meterPort->isOpen()) {
        m_meterPort->readAll();
        Delay(SerialReplyWait);
    }
}

void DeviceLink::ResetLanConnection()
{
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
    m_clock.delay(Num);
}

void DeviceLink::Set_baud_2(std::int32_t baud)
{
    if (baud == 19200 || baud == 115200)
        m_controllerUsbPort->setBaudRate(baud);
}

void DeviceLink::setLamp(LinkLamp lamp, bool on)
{
    emit lampChanged(lamp, on);
}
