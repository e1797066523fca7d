/*
 * Runs one poll cycle against the shared MeasuredValues, which the owner passes by reference. run
 * clears the previous run's results and connects the LAN when no link is up. It then reads the
 * controller's measurement block once and reads each meter value over the serial port, falling
 * back to the block while the port is down. Next it decodes the controller's values from the
 * block, reads the output states, and drops any accepted value whose link went down during the
 * run. accept both decodes into m_values and records the quantity, and m_highlight is called for
 * every value or output set taken.
 */
#include "pollcycle.h"

#include "clock.h"
#include "devicelink.h"
#include "measuredvalues.h"

#include <algorithm>
#include <ranges>
#include <span>
#include <utility>

namespace {

// Filters over the measured value table, used to pick each device's values.
bool fromMeter(const MeasuredValue &value)
{
    return value.device == Device::Meter;
}

bool fromController(const MeasuredValue &value)
{
    return value.device == Device::Controller;
}

} // namespace

PollCycle::PollCycle(MeasuredValues &values, std::function<void(std::uint8_t)> highlight)
    : m_values(values)
    , m_highlight(std::move(highlight))
{}

QCoro::Task<bool> PollCycle::run(LinkSession &session, QString lanHost)
{
    // answered() and acceptedOutputs() describe only the latest run, so all three results are
    // cleared before any read.
    m_accepted.clear();
    m_meterOutputsAccepted = false;
    m_controllerOutputsAccepted = false;
    if (!session.isUp(Route::MeterPort) && !session.isUp(Route::ControllerLan) &&
        !session.cancelled() && !co_await session.connectLan(lanHost))
        co_await session.ResetLanConnection();

    // The block is decoded from a copy: the serial replies that follow are separate.
    const std::optional<Block> block = co_await readMeasurementBlock(session);
    co_await readMeterValues(session, block);
    takeControllerValues(session, block);
    co_await readOutputStates(session, block);
    forgetValuesOfLostLinks(session);

    const bool linkUp = session.isUp(Route::MeterPort) || session.isUp(Route::ControllerLan);
    // Both LAN lamps are switched off at the end, whatever the reads left them showing.
    session.setLamp(LinkLamp::LanRequest, false);
    session.setLamp(LinkLamp::LanReply, false);
    co_return linkUp && !session.link().clock().waitsAbandoned();
}

bool PollCycle::answered(Device device) const
{
    // A device answered when its output states were taken or any of its quantities is still in
    // m_accepted after the lost-link filtering.
    return acceptedOutputs(device) || std::ranges::any_of(m_accepted, [device](Quantity quantity) {
               return measuredValue(quantity).device == device;
           });
}

QCoro::Task<std::optional<PollCycle::Block>> PollCycle::readMeasurementBlock(LinkSession &session)
{
    const Reply reply = co_await session.readControllerLan(
        modbus::frames::withSlave(modbus::frames::MeasurementBlock, modbus::MeterSlave));
    if (!reply)
        co_return std::nullopt;
    const auto data = reply.data();
    Block block{};
    // Copies the first block::Size (54) bytes into a fixed array, so the block outlives the reply.
    std::copy_n(data.begin(), block.size(), block.begin());
    co_return block;
}

QCoro::Task<> PollCycle::readMeterValues(LinkSession &session, std::optional<Block> block)
{
    const bool serial = session.isUp(Route::MeterPort);
    // forgetValuesOfLostLinks later uses this to decide which link a meter value depends on.
    m_meterReadingsLink = serial ? Device::Meter : Device::Controller;
    const LinkLamp requestLamp = serial ? LinkLamp::SerialRequest : LinkLamp::LanRequest;
    const LinkLamp replyLamp = serial ? LinkLamp::SerialReply : LinkLamp::LanReply;

    for (const MeasuredValue &value : measuredValues | std::views::filter(fromMeter)) {
        // One serial request is sent for each meter value, even while the port is down.
        const Reply reply = co_await session.readMeterPort(
            modbus::frames::withSlave(*value.serialRequest, modbus::MeterSlave));
        session.setLamp(requestLamp, false);

        // With the port up, only the serial reply counts. With it down, the reply is ignored, and
        // every meter value is accepted from the block when the block was read, or none is.
        const bool accepted = serial ? reply.ok() : block.has_value();
        if (accepted) {
            session.setLamp(replyLamp, true);
            if (serial)
                accept(value, reply.data(), 0);
            else
                accept(value, *block, value.blockOffset);
            m_highlight(value.label);
        } else {
            session.setLamp(replyLamp, false);
        }
    }
}

void PollCycle::takeControllerValues(LinkSession &session, const std::optional<Block> &block)
{
    for (const MeasuredValue &value : measuredValues | std::views::filter(fromController)) {
        // This only decodes from the block that was already read. When the LAN went down after the
        // block read, every controller value is skipped.
        if (!session.isUp(Route::ControllerLan))
            continue;
        session.setLamp(LinkLamp::LanRequest, false);
        if (block) {
            session.setLamp(LinkLamp::LanReply, true);
            accept(value, *block, value.blockOffset);
            m_highlight(value.label);
        } else {
            session.setLamp(LinkLamp::LanReply, false);
        }
    }
}

void PollCycle::forgetValuesOfLostLinks(const LinkSession &session)
{
    // For example, a meter value read over the serial port is dropped if the port went down later
    // in the run. Any value is dropped when it came through the block and the LAN is down. The
    // decoded number stays in m_values; only its acceptance is removed.
    std::erase_if(m_accepted, [this, &session](Quantity quantity) {
        const bool overController = measuredValue(quantity).device == Device::Controller ||
                                    m_meterReadingsLink == Device::Controller;
        return !session.isUp(overController ? Route::ControllerLan : Route::MeterPort);
    });
}

void PollCycle::accept(const MeasuredValue &value, std::span<const std::uint8_t> data,
                       std::size_t offset)
{
    // A reading that decodes as missing is still accepted and counts as an answer, with its
    // withoutValue bit set.
    m_values.withoutValue[std::size_t(value.quantity)] = !value.decode(m_values, data, offset);
    m_accepted.push_back(value.quantity);
}

QCoro::Task<> PollCycle::readOutputStates(LinkSession &session, std::optional<Block> block)
{
    // An accepted reply counts only on one of the first four attempts.
    const Reply reply = co_await session.readMeterPort(
        modbus::frames::withSlave(modbus::frames::MeterOutputStates, modbus::MeterSlave));
    const bool serialRead = reply.ok() && reply.writes < RetryCount;
    // The block was read before the meter's reads: its states count only while the link it
    // came over is still up, as the controller's values do.
    const bool blockCurrent = block && session.isUp(Route::ControllerLan);

    // With the port up, only the serial reply is used. A failed serial read does not fall back to
    // the block, and the meter's states stay unaccepted.
    if (session.isUp(Route::MeterPort)) {
        session.setLamp(LinkLamp::SerialRequest, false);
        if (serialRead) {
            session.setLamp(LinkLamp::SerialReply, true);
            m_values.MeterOutputStates = meterOutputStatesAt(reply.data(), 0);
            m_meterOutputsAccepted = true;
            m_highlight(MeterOutputLamps);
        }
    } else if (blockCurrent) {
        m_values.MeterOutputStates = meterOutputStatesAt(*block, block::MeterOutputs);
        m_meterOutputsAccepted = true;
        m_highlight(MeterOutputLamps);
    }

    // The controller's states come only from the block, under the same LAN check as the meter's
    // fallback.
    if (blockCurrent) {
        m_values.ControllerOutputStates =
            controllerOutputStatesAt(*block, block::ControllerOutputs);
        m_controllerOutputsAccepted = true;
        m_highlight(ControllerOutputLamps);
    }
}
