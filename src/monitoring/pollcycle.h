#pragma once

#include "devicelink.h"
#include "measurements.h"

#include <functional>
#include <optional>
#include <QString>
#include <vector>
#ifndef Q_MOC_RUN // moc cannot parse the standard library's concepts
#include <qcoro/qcorotask.h>
#endif

class LinkSession;
struct MeasuredValue;

// One pass of the poll timer: the meter's four values from its serial port (or, with the
// port closed, from the controller's measurement block), the controller's seven values from
// the block, and the output states of both devices. A value whose read fails keeps its
// previous value; a reading counts only when the link it came over is up at the cycle's end.
class PollCycle
{
public:
    // `highlight` highlights a value as it arrives, by its label number (16 ... 30), or
    // the meter's (101) or the controller's (102) output lamps.
    PollCycle(MeasuredValues &values, std::function<void(std::uint8_t)> highlight);

    // Runs the cycle on the session, connecting the LAN link to `lanHost` when no link is up;
    // returns whether a link is still up, that is whether polling should go on. It ends at the
    // last answer; once the session is cancelled it sends nothing further and ends at once.
    QCoro::Task<bool> run(LinkSession &session, QString lanHost);

    // The values the last run accepted, in the order it read them.
    const std::vector<Quantity> &acceptedQuantities() const { return m_accepted; }
    // Whether the last run took the output states of the meter and of the controller.
    bool acceptedOutputs(Device device) const
    {
        return device == Device::Meter ? m_meterOutputsAccepted : m_controllerOutputsAccepted;
    }
    // Whether the device answered the last run: one of its values or its output states was
    // accepted.
    bool answered(Device device) const;
    // The link the meter's readings of the last run came over: its own port, or the
    // controller's measurement block while the port was closed.
    Device meterReadingsLink() const { return m_meterReadingsLink; }

private:
    using Block = std::array<std::uint8_t, block::Size>;

    // The controller's measurement block, or nothing when it was not accepted.
    QCoro::Task<std::optional<Block>> readMeasurementBlock(LinkSession &session);
    QCoro::Task<> readMeterValues(LinkSession &session, std::optional<Block> block);
    void takeControllerValues(LinkSession &session, const std::optional<Block> &block);
    QCoro::Task<> readOutputStates(LinkSession &session, std::optional<Block> block);
    // A value counts only when the link it came over is still up at the cycle's end, as the
    // output states do.
    void forgetValuesOfLostLinks(const LinkSession &session);
    void accept(const MeasuredValue &value, std::span<const std::uint8_t> data, std::size_t offset);

    MeasuredValues &m_values;
    std::function<void(std::uint8_t)> m_highlight;
    std::vector<Quantity> m_accepted;
    bool m_meterOutputsAccepted = false;
    bool m_controllerOutputsAccepted = false;
    Device m_meterReadingsLink = Device::Meter;
};
