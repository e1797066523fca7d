#include "meterexchange.h"

#include "clock.h"
#include "devicelink.h"
#include "echoexchange.h"
#include "serialport.h"
#include "tcpclient.h"

#include <algorithm>
#include <functional>

Q_LOGGING_CATEGORY(lcMeter, "corvalen.meter", QtInfoMsg)

namespace {

constexpr std::uint8_t ReadFunction = 3;
// Slave, function, register and register count or value: what an echo repeats.
constexpr qsizetype EchoedBytes = 6;
constexpr EchoRule OutputEcho{16, 8};
// After the write a pause, then up to five passes of a pumped wait and a wait for data.
constexpr EchoWaits OutputEchoWaits{LanReplyWait, LanReplyWait, 1000, 5};

bool isReadReply(const ReceiveState &rx, std::uint8_t slave, std::uint8_t byteCount)
{
    return rx.RxValid && rx.RxFrame[0] == slave && rx.RxFrame[1] == ReadFunction &&
           rx.RxFrame[2] == byteCount;
}

// Up to RetryCount attempts on the meter's port, each writing the request, waiting
// LanReplyWait and reading, until `accepted` holds for what was received.
bool serialAttempts(DeviceLink &link, const QByteArray &request,
                    const std::function<bool(const ReceiveState &)> &accepted)
{
    if (!link.ComPort1().isOpen())
        return false;
    for (int attempt = 1; attempt <= RetryCount; ++attempt) {
        link.rx.clearForRequest();
        link.writeSerial(request);
        link.setLamp(LinkLamp::SerialRequest, true);
        link.setLamp(LinkLamp::SerialReply, false);
        link.Delay(LanReplyWait);
        link.vaComm1RxChar();
        link.setLamp(LinkLamp::SerialRequest, false);
        if (accepted(link.rx)) {
            link.setLamp(LinkLamp::SerialReply, true);
            return true;
        }
        link.reportReplyMissing(TrafficLink::MeterPort);
        if (link.clock().waitsAbandoned())
            break;
    }
    return false;
}

} // namespace

std::optional<MeterOutput> readMeterOutput(DeviceLink &link, int n)
{
    link.ClearReadModBusBuffer();
    const modbus::Frame request = meterOutputReadRequest(link.SlaveAddress, n);
    bool answered = false;
    if (link.ComPort1().isOpen())
        answered = link.serialRequest(request).accepted;
    if (!answered && link.IdTCPClient1().isConnected()) {
        std::uint8_t result = RetryCount;
        link.Read_idTCPClient_data_outs(request, result);
        answered = result == 0;
    }
    // The LAN receiver checks only the checksum; an answer for another output (or from an
    // older request) must not land in this one's row.
    const ReceiveState &rx = link.rx;
    if (!answered || !isReadReply(rx, link.SlaveAddress, MeterOutput::Size) ||
        rx.RxData()[0] != n) {
        qCInfo(lcMeter) << "output" << n << "was not read";
        return std::nullopt;
    }
    return MeterOutput::decode(rx.RxData().first(MeterOutput::Size));
}

bool writeMeterOutput(DeviceLink &link, int n, const MeterOutput &output)
{
    const QByteArray request = meterOutputWriteRequest(link.SlaveAddress, n, output);
    const bool serial = link.ComPort1().isOpen();
    const bool lan = link.IdTCPClient1().isConnected();
    bool echoed = serial || lan;
    if (serial)
        echoed = sendToMeterUntilEcho(link, request) && echoed;
    if (lan && !link.clock().waitsAbandoned()) {
        echoed =
            sendUntilEcho(link, request, OutputEcho, OutputEchoWaits) == EchoResult::Confirmed &&
            echoed;
    }
    if (!echoed)
        qCWarning(lcMeter) << "output" << n << "was not confirmed by the meter";
    return echoed;
}

std::optional<std::uint16_t> readMeterRegister(DeviceLink &link, std::uint16_t reg)
{
    const std::uint8_t slave = link.SlaveAddress;
    const bool answered =
        serialAttempts(link, modbus::toByteArray(modbus::readRequest(slave, reg, 1)),
                       [slave](const ReceiveState &rx) { return isReadReply(rx, slave, 2); });
    if (!answered) {
        qCInfo(lcMeter) << "register" << reg << "was not read";
        return std::nullopt;
    }
    return modbus::word(link.rx.RxFrame[3], link.rx.RxFrame[4]);
}

bool sendToMeterUntilEcho(DeviceLink &link, const QByteArray &request)
{
    const bool echoed = serialAttempts(link, request, [&request](const ReceiveState &rx) {
        return rx.RxValid &&
               std::equal(request.cbegin(), request.cbegin() + EchoedBytes, rx.RxFrame.cbegin(),
                          [](char sent, std::uint8_t back) { return std::uint8_t(sent) == back; });
    });
    if (!echoed)
        qCInfo(lcMeter) << "no echo for" << request.first(EchoedBytes).toHex(' ');
    return echoed;
}
