#pragma once

#include "devicelink.h"
#include "history.h"
#include "measurements.h"

#include <array>
#include <QDateTime>
#include <vector>

// Which of the shown readings are current. A reading is current while one of the last two
// finished poll cycles took it and the link it came over has not stopped delivering since
// (lost, or closed by a command). Readings that are not current are shown as stale and left
// out of the history.
class Readings
{
public:
    // What a poll cycle took, and when it ended. The meter's readings came over
    // `meterReadingsLink`: its own port, or the controller's link.
    void cycleEnded(const std::vector<Quantity> &accepted, bool meterOutputs,
                    bool controllerOutputs, Device meterReadingsLink, const QDateTime &when);
    // The link to `device` went away or was closed: what came over it is no longer current.
    void deviceStopped(Device device);

    bool current(Quantity quantity) const { return isCurrent(m_quantities[index(quantity)]); }
    // There is a reading, and it is not current.
    bool stale(Quantity quantity) const { return isStale(m_quantities[index(quantity)]); }
    QDateTime lastTaken(Quantity quantity) const { return m_quantities[index(quantity)].taken; }
    // The link the reading came over.
    Device source(Quantity quantity) const { return m_quantities[index(quantity)].link; }

    // The output states of a device's lamps.
    bool outputsCurrent(Device device) const { return isCurrent(outputs(device)); }
    bool outputsStale(Device device) const { return isStale(outputs(device)); }
    Device outputsSource(Device device) const { return outputs(device).link; }
    QDateTime outputsTaken(Device device) const { return outputs(device).taken; }

    CurrentReadings currentReadings() const;

private:
    struct Reading
    {
        QDateTime taken;
        // Finished cycles since one took it; from 2 on it is no longer current.
        int cyclesSince = 2;
        // The link it came over.
        Device link = Device::Meter;
    };

    static std::size_t index(Quantity quantity) { return std::size_t(quantity); }
    static bool isCurrent(const Reading &reading) { return reading.cyclesSince < 2; }
    static bool isStale(const Reading &reading)
    {
        return reading.taken.isValid() && !isCurrent(reading);
    }
    static void step(Reading &reading, bool taken, Device link, const QDateTime &when);
    const Reading &outputs(Device device) const
    {
        return device == Device::Meter ? m_meterOutputs : m_controllerOutputs;
    }

    std::array<Reading, QuantityCount> m_quantities;
    Reading m_meterOutputs;
    Reading m_controllerOutputs;
};
