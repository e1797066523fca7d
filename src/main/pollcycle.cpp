#include "pollcycle.h"

#include "clock.h"
#include "devicelink.h"
#include "measuredvalues.h"
#include "serialport.h"
#include "tcpclient.h"

#include <ranges>
#include <span>
#include <utility>

namespace {

constexpr std::uint8_t MeasurementBlockReplyLength = 59;

bool fromMeter(const MeasuredValue &value)
{
    return value.device == Device::Meter;
}

bool fromController(const MeasuredValue &value)
{
    return value.device == Device::Controller;
}

} // namespace

PollCycle::PollCycle(DeviceLink &link, MeasuredValues &values,
                     std::function<void(std::uint8_t)> signalLabel)
    : m_link(link)
    , m_values(values)
    , m_signalLabel(std::move(signalLabel))
{}

bool PollCycle::run(const QString &lanHost)
{
    m_accepted.clear();
    const LinkClaim claim(m_link);
    if (!claim.held())
        return false;
    m_link.SlaveAddress = modbus::MeterSlave;
    TcpClient &lan = m_link.IdTCPClient1();
    SerialPort &meterPort = m_link.ComPort1();

    if (!meterPort.isOpen() && !lan.isConnected() && !m_link.connectLan(lanHost))
        m_link.ResetLanConnection();

    // The block is decoded from a copy: later serial replies overwrite the start of the
    // shared receive buffer.
    Block block{};
    const bool blockAccepted = readMeasurementBlock(block);
    readMeterValues(blockAccepted, block);
    takeControllerValues(blockAccepted, block);
    m_link.Delay(PollPause);
    readOutputStates(blockAccepted, block);

    const bool linkUp = meterPort.isOpen() || lan.isConnected();
    m_link.setLamp(LinkLamp::LanRequest, false);
    m_link.setLamp(LinkLamp::LanReply, false);
    return linkUp && !m_link.clock().waitsAbandoned();
}

bool PollCycle::readMeasurementBlock(Block &block)
{
    if (!m_link.IdTCPClient1().isConnected())
        return false;
    std::int32_t result = RetryCount;
    m_link.Read_idTCPClient_data(
        MeasurementBlockReplyLength,
        modbus::frames::withSlave(modbus::frames::MeasurementBlock, m_link.SlaveAddress), result);
    if (result != 0)
        return false;
    const auto data = m_link.rx.RxData();
    std::copy_n(data.begin(), block.size(), block.begin());
    return true;
}

void PollCycle::readMeterValues(bool blockAccepted, const Block &block)
{
    const bool serial = m_link.ComPort1().isOpen();
    const LinkLamp requestLamp = serial ? LinkLamp::SerialRequest : LinkLamp::LanRequest;
    const LinkLamp replyLamp = serial ? LinkLamp::SerialReply : LinkLamp::LanReply;

    bool first = true;
    for (const MeasuredValue &value : measuredValues | std::views::filter(fromMeter)) {
        if (!std::exchange(first, false))
            m_link.Delay(PollPause);
        const SerialOutcome outcome = m_link.serialRequest(
            modbus::frames::withSlave(*value.serialRequest, m_link.SlaveAddress));
        m_link.setLamp(requestLamp, false);

        const bool accepted = serial ? outcome.accepted : blockAccepted;
        if (accepted) {
            m_link.setLamp(replyLamp, true);
            if (serial)
                accept(value, m_link.rx.RxData(), 0);
            else
                accept(value, block, value.blockOffset);
            m_signalLabel(value.label);
        } else {
            m_link.setLamp(replyLamp, false);
        }
    }
}

void PollCycle::takeControllerValues(bool blockAccepted, const Block &block)
{
    for (const MeasuredValue &value : measuredValues | std::views::filter(fromController)) {
        if (!m_link.IdTCPClient1().isConnected())
            continue;
        m_link.setLamp(LinkLamp::LanRequest, false);
        if (blockAccepted) {
            m_link.setLamp(LinkLamp::LanReply, true);
            accept(value, block, value.blockOffset);
            m_signalLabel(value.label);
        } else {
            m_link.setLamp(LinkLamp::LanReply, false);
        }
    }
}

void PollCycle::accept(const MeasuredValue &value, std::span<const std::uint8_t> data,
                       std::size_t offset)
{
    value.decode(m_values, data, offset);
    m_accepted.push_back(value.quantity);
}

void PollCycle::readOutputStates(bool blockAccepted, const Block &block)
{
    // An accepted reply counts only on one of the first four attempts.
    const SerialOutcome outcome = m_link.serialRequest(
        modbus::frames::withSlave(modbus::frames::MeterOutputStates, m_link.SlaveAddress));
    const bool serialRead = outcome.accepted && outcome.attempts < RetryCount;

    if (m_link.ComPort1().isOpen()) {
        m_link.setLamp(LinkLamp::SerialRequest, false);
        if (serialRead) {
            m_link.setLamp(LinkLamp::SerialReply, true);
            m_values.MeterOutputStates = meterOutputStatesAt(m_link.rx.RxData(), 0);
            m_signalLabel(MeterOutputLamps);
        }
    } else if (blockAccepted) {
        m_values.MeterOutputStates = meterOutputStatesAt(block, block::MeterOutputs);
        m_signalLabel(MeterOutputLamps);
    }

    if (blockAccepted) {
        m_values.ControllerOutputStates = controllerOutputStatesAt(block, block::ControllerOutputs);
        m_signalLabel(ControllerOutputLamps);
    }
}
