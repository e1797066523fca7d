/*
 * Builds the meter's Modbus register map on simulated time: settings at 2 to 16, measurements at
 * 101 to 109, output states at 208 to 213, stored output records from 222, and the clock at 400 to
 * 405. Readable blocks are lambdas evaluated on each read, so their values follow the time source
 * and any later setSetting() calls. Output records are stored in place.
 */
#include "simmeter.h"

namespace {

// Outputs 1 and 2 light the tank by day, the others run around the clock.
QByteArray defaultOutputRecord(int n)
{
    // n = 1 gives from hour 9 to 20:30 in state 1, and n = 2 gives from hour 10 to 21:30. Outputs
    // 3 to 6 run from hour 0 to 23:59 in state 2.
    const bool light = n <= 2;
    QByteArray record(SimMeter::OutputRecordLength, '\0');
    record[0] = char(n);
    record[3] = char(light ? 8 + n : 0);   // from hour
    record[4] = char(light ? 30 : 59);     // to minute
    record[5] = char(light ? 19 + n : 23); // to hour
    record[6] = 5;                         // parameter: on
    record[7] = char(light ? 1 : 2);       // state
    return record;
}

} // namespace

// m_now is declared before m_clock and m_loader, so nowMs() already works while they are
// initialised. The loader's lambda reads time through this meter.
SimMeter::SimMeter(SimTimeSource now, Water water)
    : m_now(std::move(now))
    , m_water(water)
    , m_clock(QDateTime(QDate(2024, 6, 3), QTime(12, 0), Qt::UTC), nowMs())
    , m_loader(Slave, [this] { return nowMs(); })
{
    for (int n = 1; n <= OutputCount; ++n)
        m_outputRecords[std::size_t(n - 1)] = defaultOutputRecord(n);

    // Registers 2 to 16: set temperature, density low point × 1000 and the two-point
    // calibrations of the two pH probes (pH × 10: 4 and 9 for the first, 4 and 7 for the
    // second); the registers between them read 0.
    const bool salt = water == Water::Salt;
    const std::pair<int, int> settings[] = {
        {2, salt ? 25 : 24}, {4, salt ? 1022 : 1000}, {6, 40}, {8, 90}, {14, 40}, {16, 70},
    };
    // 15 registers of two bytes each; registers without a listed default stay 0.
    m_settings = QByteArray(2 * 15, '\0');
    for (const auto &[reg, value] : settings)
        setSetting(std::uint16_t(reg), std::uint16_t(value));

    m_registers.addReadable(2, 15, [this] { return m_settings; });
    m_registers.addReadable(101, 9, [this] { return measurementRegisters(); });
    m_registers.addReadable(208, OutputCount, [this] { return outputStateRegisters(); });
    for (int n = 1; n <= OutputCount; ++n) {
        // The map keeps a pointer into m_outputRecords, so writes through the registers change the
        // records in place. Copying the meter is deleted, which keeps these pointers on this
        // object.
        m_registers.addStoredBlock(std::uint16_t(222 + 20 * (n - 1)), 8, OutputRecordLength,
                                   &m_outputRecords[std::size_t(n - 1)]);
    }
    m_clock.addRegisters(m_registers, [this] { return nowMs(); });
}

SimStream SimMeter::serialStream()
{
    return SimStream({{Slave, &m_registers}}, &m_loader);
}

std::int64_t SimMeter::nowMs() const
{
    return m_now ? m_now() : 0;
}

WaterValues SimMeter::values() const
{
    return waterValuesAt(m_water, nowMs());
}

std::array<bool, SimMeter::OutputCount> SimMeter::outputStates() const
{
    return outputsOnAt<OutputCount>(1, nowMs());
}

QByteArray SimMeter::outputRecord(int n) const
{
    return m_outputRecords.at(std::size_t(n - 1));
}

void SimMeter::setOutputRecord(int n, const QByteArray &record)
{
    // leftJustified with truncation pads a short record with zeros and cuts a long one to 16
    // bytes. std::array::at throws for n outside 1 to 6.
    m_outputRecords.at(std::size_t(n - 1)) = record.leftJustified(OutputRecordLength, '\0', true);
}

void SimMeter::setSetting(std::uint16_t reg, std::uint16_t value)
{
    // Values are stored big-endian at offset 2 × (reg − 2). Setting register 4 to 1022 puts 0x03
    // 0xFE at bytes 4 and 5.
    const qsizetype at = 2 * (reg - 2);
    m_settings[at] = char(value >> 8);
    m_settings[at + 1] = char(value & 0xFF);
}

QDateTime SimMeter::clock() const
{
    return m_clock.at(nowMs());
}

void SimMeter::setClock(const QDateTime &dateTime)
{
    m_clock.set(dateTime, nowMs());
}

std::optional<QByteArray> SimMeter::read(std::uint16_t first, std::uint16_t count) const
{
    return m_registers.read(first, count);
}

QByteArray SimMeter::measurementRegisters() const
{
    const WaterValues water = values();
    // Nine registers, 18 bytes, in register order. The gaps read 0, and the salt density fills 103
    // and 104 as a float.
    QByteArray bytes;
    RegisterMap::appendWord(bytes, RegisterMap::fixedPoint(water.temperature, 10)); // 101
    RegisterMap::appendWord(bytes, 0);
    RegisterMap::appendFloat(bytes, float(water.saltDensity)); // 103-104
    RegisterMap::appendWord(bytes, 0);
    RegisterMap::appendWord(bytes, 0);
    RegisterMap::appendWord(bytes, RegisterMap::fixedPoint(water.pH, 100)); // 107
    RegisterMap::appendWord(bytes, 0);
    RegisterMap::appendWord(bytes, std::uint16_t(water.redox)); // 109
    return bytes;
}

QByteArray SimMeter::outputStateRegisters() const
{
    QByteArray bytes;
    // One register per output, 1 when the output is on.
    for (const bool on : outputStates())
        RegisterMap::appendWord(bytes, on ? 1 : 0);
    return bytes;
}
