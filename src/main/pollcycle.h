#pragma once

#include "measurements.h"

#include <functional>
#include <QString>
#include <vector>

class DeviceLink;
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
    PollCycle(DeviceLink &link, MeasuredValues &values,
              std::function<void(std::uint8_t)> signalLabel);

    // Runs the cycle against `lanHost`, holding the link throughout; returns whether a link
    // is still up, that is whether polling should go on. It does nothing and returns false
    // while another exchange holds the link, and ends without sending anything further once
    // the program is closing.
    bool run(const QString &lanHost);

    // The values the last run accepted, in the order it read them.
    const std::vector<Quantity> &acceptedQuantities() const { return m_accepted; }

private:
    using Block = std::array<std::uint8_t, block::Size>;

    bool readMeasurementBlock(Block &block);
    void readMeterValues(bool blockAccepted, const Block &block);
    void takeControllerValues(bool blockAccepted, const Block &block);
    void readOutputStates(bool blockAccepted, const Block &block);
    void accept(const MeasuredValue &value, std::span<const std::uint8_t> data, std::size_t offset);

    DeviceLink &m_link;
    MeasuredValues &m_values;
    std::function<void(std::uint8_t)> m_signalLabel;
    std::vector<Quantity> m_accepted;
};
