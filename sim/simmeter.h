#pragma once

#include "registermap.h"
#include "simdeviceclock.h"
#include "simloaders.h"
#include "simstream.h"
#include "simwater.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <QByteArray>

// Milliseconds of simulated time; devices read it whenever they answer.
using SimTimeSource = std::function<std::int64_t()>;

// The meter, Modbus slave 2: measured values, the states and programmes of its six outputs,
// its stored settings and its clock, and the firmware loader that takes its port over.
class SimMeter
{
public:
    static constexpr std::uint8_t Slave = 2;
    static constexpr std::int32_t Baud = 19200;
    static constexpr int OutputCount = 6;
    static constexpr int OutputRecordLength = 16;

    // An empty time source leaves time standing at 0. The clock starts at noon on
    // 3 June 2024 until setClock().
    explicit SimMeter(SimTimeSource now = {}, Water water = Water::Salt);
    SimMeter(const SimMeter &) = delete;
    SimMeter &operator=(const SimMeter &) = delete;

    // The meter's serial port.
    SimStream serialStream();
    SimMeterLoader &loader() { return m_loader; }

    std::int64_t nowMs() const;
    WaterValues values() const;
    std::array<bool, OutputCount> outputStates() const;

    // Output n (1 to 6) as registers 222 + 20 × (n − 1) hold it.
    QByteArray outputRecord(int n) const;
    void setOutputRecord(int n, const QByteArray &record);

    // Stored setting `reg` (2 to 16), as the meter's own keys would set it.
    void setSetting(std::uint16_t reg, std::uint16_t value);

    QDateTime clock() const;
    void setClock(const QDateTime &dateTime);

    // What a read of `count` registers from `first` returns, without the frame.
    std::optional<QByteArray> read(std::uint16_t first, std::uint16_t count) const;

private:
    QByteArray measurementRegisters() const;
    QByteArray outputStateRegisters() const;

    SimTimeSource m_now;
    Water m_water;
    SimDeviceClock m_clock;
    std::array<QByteArray, OutputCount> m_outputRecords;
    QByteArray m_settings;
    RegisterMap m_registers;
    SimMeterLoader m_loader;
};
