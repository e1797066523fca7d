/*
 * Builds the controller's simulated state and the two register maps that expose it. The
 * constructor fills in default output programmes, alert messages, network blocks and calibration
 * points. It then registers them: the controller's own map answers as slave 3, and a second map
 * answers as the meter's slave for the measurement block and the meter's output records. Many
 * registrations capture this or the addresses of member arrays, so the object has to stay where it
 * is for as long as its streams are in use. Time comes from the shared meter's millisecond
 * counter.
 */
#include "simcontroller.h"

#include <QHostAddress>

namespace {

constexpr std::uint16_t CalibrationBase = 3100;

// Outputs 7 to 10 are lights with brightness and dimming, 11 to 14 pumps.
QByteArray defaultOutputRecord(int n)
{
    // Outputs up to 10 are lights. For output 7 this gives a schedule from 7:00 to 21:00 with
    // state 1; each pump gets a schedule that ends at 23:59 with state 2.
    const bool light = n <= 10;
    QByteArray record(SimController::RecordLength, '\0');
    record[0] = char(n);
    record[3] = char(light ? n : 0);       // from hour
    record[4] = char(light ? 0 : 59);      // to minute
    record[5] = char(light ? 14 + n : 23); // to hour
    record[6] = 5;                         // parameter: on
    record[7] = char(light ? 1 : 2);       // state
    record[14] = char(light ? 30 : 0);     // brightness time
    record[15] = char(light ? 30 : 0);     // dimmer time
    record[16] = char(light ? 80 : 0);     // brightness
    record[17] = char(light ? 20 : 0);     // dimmer
    return record;
}

// The first two messages come set up as a keeper would leave them (a temperature alarm to
// the bell and by SMS, a pH warning on the display); the others are blank.
QByteArray defaultAlertMessage(int k)
{
    QByteArray record(SimController::RecordLength, '\0');
    record[0] = char(k);
    record[8] = 1;  // parameter
    record[9] = 1;  // clause
    record[16] = 1; // frequency
    if (k == 1) {
        // The name occupies bytes 1 to 7. "Temp Hi" is exactly seven characters, and the second
        // name is padded with a zero byte so that it also fills the seven bytes.
        record.replace(1, 7, QByteArrayView("Temp Hi", 7));
        record[9] = 3;   // higher
        record[10] = 28; // value, low byte first
        record[12] = 1;  // bell
        record[14] = 1;  // SMS
        record[16] = 3;  // ~5 min
    } else if (k == 2) {
        record.replace(1, 7, QByteArrayView("pH low\0", 7));
        record[8] = 3;                 // pH
        // 780 is 0x030C, so byte 10 is 0x0C and byte 11 is 0x03.
        record[10] = char(780 & 0xFF); // value, low byte first
        record[11] = char(780 >> 8);
        record[17] = 1; // on the display
        record[16] = 6; // ~1 hour
    }
    return record;
}

// Length, up to 29 characters, padding 0xFF: 30 bytes.
QByteArray textBlock(const QByteArray &text)
{
    QByteArray block(1, char(text.size()));
    block.append(text);
    // For example, a 12-byte text gives a length byte, the 12 bytes, and 17 bytes of 0xFF. The
    // text must be at most 29 bytes long, because leftJustified does not truncate longer input.
    return block.leftJustified(30, char(0xFF));
}

QByteArray addressBlock(const char *ip, const char *mask, const char *gateway, char last)
{
    QByteArray block;
    for (const char *address : {ip, mask, gateway}) {
        // Each address is appended as four bytes, high byte first. Three addresses give 12 bytes,
        // and the three zero bytes and the last byte below bring the block to the 16 bytes that
        // its 8 registers hold.
        const quint32 value = QHostAddress(QString::fromLatin1(address)).toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            block.append(char(value >> shift));
    }
    block.append(3, '\0');
    block.append(last);
    return block;
}

} // namespace

// The device clock starts at the meter's clock value, anchored at the meter's current millisecond
// count. The 2 + 12 + 2 = 16-byte recipient block matches the 8-register block at 3300.
SimController::SimController(SimMeter &meter)
    : m_meter(meter)
    , m_clock(meter.clock(), meter.nowMs())
    , m_recipient(QByteArray("\x01\x00", 2) + QByteArray(12, '\0') + QByteArray(2, char(0xFF)))
    , m_wifiName(textBlock("HOME_NETWORK"))
    , m_wifiKey(textBlock("5081726394"))
    , m_wifiAddresses(addressBlock("192.168.1.112", "255.255.255.0", "192.168.1.1", 0))
    , m_wiredAddresses(addressBlock("192.168.1.111", "255.255.255.0", "192.168.1.1", 0))
    , m_loader([&meter] { return meter.nowMs(); })
{
    // The records must be filled before addOwnRegisters(), because the stored blocks read and
    // write these same array elements through pointers.
    for (int i = 0; i < OutputCount; ++i)
        m_outputRecords[std::size_t(i)] = defaultOutputRecord(FirstOutput + i);
    for (int i = 0; i < AlertCount; ++i)
        m_alertMessages[std::size_t(i)] = defaultAlertMessage(i + 1);

    // Two-point calibrations as the controller's set-up leaves them: pH 4 and pH 9 of both
    // pH probes, then high and low points of NO3, PO4 (× 100), Ca and Mg.
    const std::pair<std::uint16_t, std::uint16_t> calibrations[] = {
        {3100, 200}, {3102, 700}, {3104, 200}, {3106, 700}, {3132, 100},  {3134, 0},
        {3136, 10},  {3138, 0},   {3140, 450}, {3142, 350}, {3144, 1600}, {3146, 1200},
    };
    for (const auto &[reg, value] : calibrations)
        m_calibration[reg - CalibrationBase] = value;

    addOwnRegisters();
    addMeterRegisters();
}

void SimController::addOwnRegisters()
{
    RegisterMap &registers = m_registers;
    for (int i = 0; i < OutputCount; ++i) {
        // There are eight records at 3500, 3520, … 3640. Each is read as 10 registers (20 bytes)
        // and written with 18 bytes, so its last two bytes never change through function 16.
        registers.addStoredBlock(std::uint16_t(3500 + 20 * i), 10, 18,
                                 &m_outputRecords[std::size_t(i)]);
    }
    // The 80 registers from 6200 return all eight records back to back, 160 bytes in total, built
    // from the same arrays that the per-output blocks change.
    registers.addReadable(6200, 10 * OutputCount, [this] {
        QByteArray bytes;
        for (const QByteArray &record : m_outputRecords)
            bytes.append(record);
        return bytes;
    });
    for (int i = 0; i < AlertCount; ++i) {
        // The alert messages follow the same layout as the output records, at 3700, 3720, … 3780 +
        // 300.
        registers.addStoredBlock(std::uint16_t(3700 + 20 * i), 10, 18,
                                 &m_alertMessages[std::size_t(i)]);
    }
    registers.addStoredBlock(3300, 8, 16, &m_recipient);
    // The 15-register blocks for the network name and key hold exactly the 30 bytes that textBlock
    // produces.
    registers.addStoredBlock(1894, 15, 30, &m_wifiName);
    registers.addStoredBlock(1910, 15, 30, &m_wifiKey);
    registers.addStoredBlock(1926, 8, 16, &m_wifiAddresses);
    registers.addStoredBlock(1950, 8, 16, &m_wiredAddresses);

    m_clock.addRegisters(registers, [this] { return m_meter.nowMs(); });
    registers.addReadable(6300, 19, [this] { return statusBlock(); });

    registers.addReadable(CalibrationBase, std::uint16_t(m_calibration.size()), [this] {
        QByteArray bytes;
        for (const std::uint16_t value : m_calibration)
            RegisterMap::appendWord(bytes, value);
        return bytes;
    });
    // Every calibration register from 3100 to 3146 accepts any value with function 6. Written
    // values show up both in the read at 3100 and in the status block.
    registers.addSingleWrites(CalibrationBase,
                              std::uint16_t(CalibrationBase + m_calibration.size() - 1),
                              [this](std::uint16_t reg, std::uint16_t value) {
                                  m_calibration[reg - CalibrationBase] = value;
                                  return true;
                              });

    registers.addReadable(500, 2, [this] {
        QByteArray bytes;
        RegisterMap::appendWord(bytes, m_analogMode);
        RegisterMap::appendWord(bytes, m_language);
        return bytes;
    });
    registers.addSingleWrites(500, 501, [this](std::uint16_t reg, std::uint16_t value) {
        (reg == 500 ? m_analogMode : m_language) = value;
        return true;
    });

    const auto counting = [](int &counter) {
        // The returned writer keeps a reference to the member counter and adds one for every
        // write, whatever value is sent.
        return [&counter](std::uint16_t, std::uint16_t) {
            ++counter;
            return true;
        };
    };
    registers.addSingleWrites(2000, 2000, counting(m_samplesPlayed));
    registers.addSingleWrites(999, 999, counting(m_resets));
    registers.addSingleWrites(2992, 2992, counting(m_disconnectNotices));
}

void SimController::addMeterRegisters()
{
    m_meterRegisters.addReadable(6100, 27, [this] { return measurementBlock(); });
    for (int n = 1; n <= SimMeter::OutputCount; ++n) {
        // Meter output n starts at 222 + 20 × (n − 1), so output 1 is at 222 and output 2 at 242,
        // each 8 registers long.
        const auto first = std::uint16_t(222 + 20 * (n - 1));
        m_meterRegisters.addReadable(first, 8, [this, n] { return m_meter.outputRecord(n); });
        m_meterRegisters.addBlockWrite(first, 8, SimMeter::OutputRecordLength,
                                       [this, n](const QByteArray &payload) {
                                           m_meter.setOutputRecord(n, payload);
                                           return true;
                                       });
    }
}

SimStream SimController::tcpStream()
{
    // Slave 2 here is served from m_meterRegisters, not from the meter's own map.
    return SimStream({{SimMeter::Slave, &m_meterRegisters}, {Slave, &m_registers}});
}

SimStream SimController::usbStream()
{
    return SimStream({{Slave, &m_registers}}, &m_loader);
}

std::array<bool, SimController::OutputCount> SimController::outputStates() const
{
    return outputsOnAt<OutputCount>(FirstOutput, m_meter.nowMs());
}

void SimController::setClock(const QDateTime &dateTime)
{
    m_clock.set(dateTime, m_meter.nowMs());
}

std::optional<QByteArray> SimController::read(std::uint16_t first, std::uint16_t count) const
{
    return m_registers.read(first, count);
}

QByteArray SimController::measurementBlock() const
{
    const auto meterRegisters = [this](std::uint16_t first, std::uint16_t count) {
        // value() throws std::bad_optional_access if the meter's map does not cover the range, so
        // every range read here must be readable on the meter.
        return m_meter.read(first, count).value();
    };
    // The block is made of five meter registers, then kh, NO3, PO4 as a float, Ca, Mg and the two
    // pH values (13 registers so far), then the meter's output states, then one word per
    // controller output.
    QByteArray block = meterRegisters(101, 1) + meterRegisters(103, 2) + meterRegisters(107, 1) +
                       meterRegisters(109, 1);
    const WaterValues water = m_meter.values();
    RegisterMap::appendWord(block, RegisterMap::fixedPoint(water.kh, 1));
    RegisterMap::appendWord(block, std::uint16_t(water.no3));
    RegisterMap::appendFloat(block, float(water.po4));
    RegisterMap::appendWord(block, std::uint16_t(water.ca));
    RegisterMap::appendWord(block, std::uint16_t(water.mg));
    RegisterMap::appendWord(block, RegisterMap::fixedPoint(water.pH3, 100));
    RegisterMap::appendWord(block, RegisterMap::fixedPoint(water.pH4, 100));
    block.append(meterRegisters(208, SimMeter::OutputCount));
    for (const bool on : outputStates())
        RegisterMap::appendWord(block, on ? 1 : 0);
    return block;
}

// Registers 6300 to 6318. The pH calibration points read back ten times the value written;
// 6313 to 6316 hold the Ca and Mg points.
QByteArray SimController::statusBlock() const
{
    const QByteArray clock = m_clock.registers(m_meter.nowMs());
    // The first six clock bytes are day, month and year.
    QByteArray block = clock.first(6);
    for (const std::uint16_t reg : {3100, 3102, 3104, 3106})
        RegisterMap::appendWord(block, std::uint16_t(calibration(reg) * 10));
    block.append(4, '\0');
    for (const std::uint16_t reg : {3132, 3134, 3136, 3138, 3140, 3142, 3144, 3146})
        RegisterMap::appendWord(block, calibration(reg));
    // Bytes 10 and 11 of the clock are the hour-and-minute word. The block comes to 3 + 4 + 2 + 8
    // + 1 + 1 = 19 registers.
    block.append(clock.mid(10, 2));
    RegisterMap::appendWord(block, m_analogMode & 0xFF);
    return block;
}

std::uint16_t SimController::calibration(std::uint16_t reg) const
{
    // reg must lie between 3100 and 3146; it is not checked here.
    return m_calibration[reg - CalibrationBase];
}
