/*
 * Runs one poll pass over a LinkSession. It clears the results of the previous run, brings up the
 * LAN link if no route is up, and reads the measurement block once. It then takes the meter's
 * values over its serial port or from that block, takes the controller's values from the block,
 * pauses, and reads both devices' output states. Each accepted value is decoded into the shared
 * MeasuredValues, its quantity is appended to m_accepted, and its label is passed to the
 * signalLabel callback. A value that is not accepted leaves its stored value as it was. The block
 * is read first because every later step falls back on it through blockAccepted.
 */
#include "pollcycle.h"

#include "clock.h"
#include "devicelink.h"
#include "measuredvalues.h"

#include <ranges>
#include <span>
#include <utility>

namespace {

// Predicates for std::views::filter, selecting entries of measuredValues by the device they belong
// to.
bool fromMeter(const MeasuredValue &value)
{
    return value.device == Device::Meter;
}

bool fromController(const MeasuredValue &value)
{
    return value.device == Device::Controller;
}

} // namespace

PollCycle::PollCycle(MeasuredValues &values, std::function<void(std::uint8_t)> signalLabel)
    : m_values(values)
    , m_signalLabel(std::move(signalLabel))
{}

bool PollCycle::run(LinkSession &session, const QString &lanHost)
{
    // Cleared first so the accessors report only this run, even when every read fails.
    m_accepted.clear();
    m_meterOutputsAccepted = false;
    m_controllerOutputsAccepted = false;
    // connectLan is tried only when neither route is up; when that connect fails,
    // ResetLanConnection is called.
    if (!session.isUp(Route::MeterPort) && !session.isUp(Route::ControllerLan) &&
        !session.connectLan(lanHost))
        session.ResetLanConnection();

    // The block is decoded from a copy: the serial replies that follow are separate.
    Block block{};
    // blockAccepted goes to every later step; while it is false, values that would come from the
    // block keep their previous values.
    const bool blockAccepted = readMeasurementBlock(session, block);
    readMeterValues(session, blockAccepted, block);
    takeControllerValues(session, blockAccepted, block);
    // One PollPause separates the value reads from the output-state read.
    session.pause(PollPause);
    readOutputStates(session, blockAccepted, block);

    const bool linkUp = session.isUp(Route::MeterPort) || session.isUp(Route::ControllerLan);
    session.setLamp(LinkLamp::LanRequest, false);
    session.setLamp(LinkLamp::LanReply, false);
    // False when both routes are down after the cycle, or when the link's clock reports abandoned
    // waits.
    return linkUp && !session.link().clock().waitsAbandoned();
}

bool PollCycle::readMeasurementBlock(LinkSession &session, Block &block)
{
    const Reply reply = session.Read_idTCPClient_data(
        modbus::frames::withSlave(modbus::frames::MeasurementBlock, modbus::MeterSlave));
    // On a failed reply block stays all zero, so callers must go by the returned flag, not the
    // contents.
    if (!reply)
        return false;
    const auto data = reply.data();
    // Copies exactly block.size() bytes, so the reply must carry at least that many.
    std::copy_n(data.begin(), block.size(), block.begin());
    return true;
}

void PollCycle::readMeterValues(LinkSession &session, bool blockAccepted, const Block &block)
{
    const bool serial = session.isUp(Route::MeterPort);
    // Records the route used for this run's meter readings, which meterReadingsLink() returns.
    m_meterReadingsLink = serial ? Device::Meter : Device::Controller;
    const LinkLamp requestLamp = serial ? LinkLamp::SerialRequest : LinkLamp::LanRequest;
    const LinkLamp replyLamp = serial ? LinkLamp::SerialReply : LinkLamp::LanReply;

    bool first = true;
    for (const MeasuredValue &value : measuredValues | std::views::filter(fromMeter)) {
        // std::exchange returns the old flag and clears it, so every meter value except the first
        // is preceded by a PollPause.
        if (!std::exchange(first, false))
            session.pause(PollPause);
        // The serial request is sent even with the port down; its reply is then ignored, and
        // acceptance follows blockAccepted.
        const Reply reply = session.Read_vaComm_data(
            modbus::frames::withSlave(*value.serialRequest, modbus::MeterSlave));
        session.setLamp(requestLamp, false);

        const bool accepted = serial ? reply.ok() : blockAccepted;
        if (accepted) {
            session.setLamp(replyLamp, true);
            // A serial reply carries only this value, decoded from offset 0; the block carries
            // them all, each at its own blockOffset.
            if (serial)
                accept(value, reply.data(), 0);
            else
                accept(value, block, value.blockOffset);
            m_signalLabel(value.label);
        } else {
            session.setLamp(replyLamp, false);
        }
    }
}

void PollCycle::takeControllerValues(LinkSession &session, bool blockAccepted, const Block &block)
{
    for (const MeasuredValue &value : measuredValues | std::views::filter(fromController)) {
        // Without the controller LAN up, no controller value is taken, even when the block was
        // accepted.
        if (!session.isUp(Route::ControllerLan))
            continue;
        session.setLamp(LinkLamp::LanRequest, false);
        if (blockAccepted) {
            session.setLamp(LinkLamp::LanReply, true);
            accept(value, block, value.blockOffset);
            m_signalLabel(value.label);
        } else {
            session.setLamp(LinkLamp::LanReply, false);
        }
    }
}

void PollCycle::accept(const MeasuredValue &value, std::span<const std::uint8_t> data,
                       std::size_t offset)
{
    // decode writes into the shared MeasuredValues; the quantity is recorded after it, keeping
    // read order.
    value.decode(m_values, data, offset);
    m_accepted.push_back(value.quantity);
}

void PollCycle::readOutputStates(LinkSession &session, bool blockAccepted, const Block &block)
{
    // An accepted reply counts only on one of the first four attempts.
    const Reply reply = session.Read_vaComm_data(
        modbus::frames::withSlave(modbus::frames::MeterOutputStates, modbus::MeterSlave));
    const bool serialRead = reply.ok() && reply.writes < RetryCount;

    // With the meter port up, only the serial read can set the meter's output states; the block is
    // used for them only while the port is down.
    if (session.isUp(Route::MeterPort)) {
        session.setLamp(LinkLamp::SerialRequest, false);
        if (serialRead) {
            session.setLamp(LinkLamp::SerialReply, true);
            m_values.MeterOutputStates = meterOutputStatesAt(reply.data(), 0);
            m_meterOutputsAccepted = true;
            m_signalLabel(MeterOutputLamps);
        }
    } else if (blockAccepted) {
        m_values.MeterOutputStates = meterOutputStatesAt(block, block::MeterOutputs);
        m_meterOutputsAccepted = true;
        m_signalLabel(MeterOutputLamps);
    }

    // The controller's output states come only from the block, whatever the state of the meter
    // port.
    if (blockAccepted) {
        m_values.ControllerOutputStates = controllerOutputStatesAt(block, block::ControllerOutputs);
        m_controllerOutputsAccepted = true;
        m_signalLabel(ControllerOutputLamps);
    }
}
