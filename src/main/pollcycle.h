#pragma once

#include "devicelink.h"
#include "measurements.h"

#include <functional>
#include <QString>
#include <vector>

class LinkSession;
struct MeasuredValue;

// One pass of the poll timer: the meter's four values from its serial port (or, with the
// port closed, from the controller's measurement block), the controller's seven values from
// the block, and the output states of both devices. A value whose read fails keeps its
// previous value.
class PollCycle
{
public:
    // `signalLabel` highlights a value as it arrives, by its label number (16 ... 30), or
    // the meter's (101) or the controller's (102) output lamps.
    PollCycle(MeasuredValues &values, std::function<void(std::uint8_t)> signalLabel);

    // Runs the cycle on the session, connecting the LAN link to `lanHost` when no link is up;
    // returns whether a link is still up, that is whether polling should go on. Once the
    // program is closing it sends nothing further.
    bool run(LinkSession &session, const QString &lanHost);

    // The values the last run accepted, in the order it read them.
    const std::vector<Quantity> &acceptedQuantities() const { return m_accepted; }
    // Whether the last run took the output states of the meter and of the controller.
    bool acceptedOutputs(Device device) const
    {
        return device == Device::Meter ? m_meterOutputsAccepted : m_controllerOutputsAccepted;
    }
    // The link the meter's readings of the last run came over: its own port, or the
    // controller's measurement block while the port was closed.
    Device meterReadingsLink() const { return m_meterReadingsLink; }

private:
    using Block = std::array<std::uint8_t, block::Size>;

    bool readMeasurementBlock(LinkSession &session, Block &block);
    void readMeterValues(LinkSession &session, bool blockAccepted, const Block &block);
    void takeControllerValues(LinkSession &session, bool blockAccepted, const Block &block);
    void readOutputStates(LinkSession &session, bool blockAccepted, const Block &block);
    void accept(const MeasuredValue &value, std::span<const std::uint8_t> data, std::size_t offset);

    MeasuredValues &m_values;
    std::function<void(std::uint8_t)> m_signalLabel;
    std::vector<Quantity> m_accepted;
    bool m_meterOutputsAccepted = false;
    bool m_controllerOutputsAccepted = false;
    Device m_meterReadingsLink = Device::Meter;
};
