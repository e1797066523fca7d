/*
 * Tracks, for each measured quantity and for each device's lamp outputs, how many finished poll
 * cycles have passed since the value was last taken, and over which link. cycleEnded advances
 * every tracked reading once per cycle. deviceStopped pushes the readings that came over a stopped
 * link out of date, and the queries read these counters back.
 */
#include "readings.h"

#include "measuredvalues.h"

#include <algorithm>

void Readings::step(Reading &reading, bool taken, Device link, const QDateTime &when)
{
    if (taken) {
        reading.taken = when;
        reading.cyclesSince = 0;
        reading.link = link;
    } else {
        // The cap of 2 keeps a long-missing reading at the first not-current count: taken gives 0,
        // the next cycle 1 (still current), then 2, where it stays.
        reading.cyclesSince = std::min(reading.cyclesSince + 1, 2);
    }
}

void Readings::cycleEnded(const std::vector<Quantity> &accepted, bool meterOutputs,
                          bool controllerOutputs, Device meterReadingsLink, const QDateTime &when)
{
    const auto linkOf = [meterReadingsLink](Device device) {
        return device == Device::Meter ? meterReadingsLink : Device::Controller;
    };
    for (const MeasuredValue &value : measuredValues) {
        const bool taken = std::ranges::find(accepted, value.quantity) != accepted.end();
        // Quantities from the meter are tied to the link the meter's readings came over in this
        // cycle.
        step(m_quantities[index(value.quantity)], taken, linkOf(value.device), when);
    }
    step(m_meterOutputs, meterOutputs, linkOf(Device::Meter), when);
    step(m_controllerOutputs, controllerOutputs, Device::Controller, when);
}

void Readings::deviceStopped(Device device)
{
    const auto stop = [device](Reading &reading) {
        // Only readings whose last link is the stopped device lose their current state; others
        // keep their count.
        if (reading.link == device)
            reading.cyclesSince = 2;
    };
    for (Reading &reading : m_quantities)
        stop(reading);
    stop(m_meterOutputs);
    stop(m_controllerOutputs);
}

CurrentReadings Readings::currentReadings() const
{
    CurrentReadings readings;
    for (std::size_t i = 0; i < m_quantities.size(); ++i)
        readings.quantities.set(i, isCurrent(m_quantities[i]));
    readings.meterOutputs = isCurrent(m_meterOutputs);
    return readings;
}
