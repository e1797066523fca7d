/*
 * Builds the controller's setting commands as Modbus frames, turns the calibration texts the
 * keeper types into register values, and decodes the status block. The fields table ties each
 * calibration field to its text, its command register and its status register. calibrationValue
 * and fieldText choose their conversion from the field's two enums. ControllerStatus::decode fills
 * the registers that fieldText later reads.
 */
#include "controllersettings.h"

#include <cmath>
#include <QLocale>

namespace controller {

namespace {

constexpr std::uint16_t DateRegister = 400;
constexpr std::uint16_t TimeRegister = 405;
constexpr std::uint16_t AnalogModeRegister = 500;
constexpr std::uint16_t AnalogModeOn = 100;
constexpr std::uint16_t AnalogModeOff = 200;
constexpr int LargestHundredths = 0xFF;

using enum CalibrationValue;
using enum StatusShown;

// For the pH probes the lower register of a pair is the pH 4 point; for the others it is the
// high point.
constexpr CalibrationField fields[] = {
    {"Set: pH(3)", "pH9", "pH(3)_9", "700", "Calibr. pH9", 3102, WholeOrEmpty, 6304, Tenths},
    {"Set: pH(3)", "pH4", "pH(3)_4", "200", "Calibr. pH4", 3100, WholeOrEmpty, 6303, Tenths},
    {"Set: pH(4)", "pH9", "pH(4)_9", "700", "Calibr. pH9", 3106, WholeOrEmpty, 6306, Tenths},
    {"Set: pH(4)", "pH4", "pH(4)_4", "200", "Calibr. pH4", 3104, WholeOrEmpty, 6305, Tenths},
    {"Set: KH", "Hi", "KH_Hi", "11", "Calibr. High", 0, NotSent, 0, NotLoaded},
    {"Set: KH", "Lo", "KH_Lo", "8", "Calibr. Low", 0, NotSent, 0, NotLoaded},
    {"Set: NO3", "Hi", "NO3_Hi", "100", "Calibr. High", 3132, Whole, 6309, AsIs},
    {"Set: NO3", "Lo", "NO3_Lo", "0", "Calibr. Low", 3134, Whole, 6310, AsIs},
    {"Set: PO4", "Hi", "PO4_Hi", "0.1", "Calibr. High", 3136, Hundredths, 6311, AfterPoint},
    {"Set: PO4", "Lo", "PO4_Lo", "0", "Calibr. Low", 3138, Hundredths, 6312, AfterPoint},
    {"Set: Ca", "Hi", "Ca_Hi", "450", "Calibr. High", 3140, Whole, 0, NotLoaded},
    {"Set: Ca", "Lo", "Ca_Lo", "350", "Calibr. Low", 3142, Whole, 0, NotLoaded},
    {"Set: Mg", "Hi", "Mg_Hi", "1600", "Calibr. High", 3144, Whole, 0, NotLoaded},
    {"Set: Mg", "Lo", "Mg_Lo", "1200", "Calibr. Low", 3146, Whole, 0, NotLoaded},
};

std::optional<std::uint16_t> wholeNumber(const QString &text)
{
    bool ok = false;
    // Empty text, non-digits and values above 65535 all give nothing: "70000" is rejected.
    const uint value = text.trimmed().toUInt(&ok, 10);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return std::uint16_t(value);
}

// Digits with at most one point, read the same in every locale.
std::optional<std::uint16_t> hundredths(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = !trimmed.isEmpty();
    for (const QChar c : trimmed)
        ok = ok && (c.isDigit() || c == u'.');
    const double value = ok ? QLocale::c().toDouble(trimmed, &ok) : 0.0;
    if (!ok)
        return std::nullopt;
    // 0.29 is 28.999... hundredths and goes out as 28, as the controller's own set-up does.
    const double scaled = std::trunc(value * 100.0);
    // One byte in the command: "1.5" gives 150, while "2.56" gives 256 and is rejected.
    if (scaled > LargestHundredths)
        return std::nullopt;
    return std::uint16_t(scaled);
}

} // namespace

std::span<const CalibrationField> calibrationFields()
{
    return fields;
}

std::optional<std::uint16_t> calibrationValue(const CalibrationField &field, const QString &text)
{
    switch (field.value) {
    case WholeOrEmpty:
        // Empty text gives 0 only for WholeOrEmpty; Whole rejects it.
        return text.trimmed().isEmpty() ? std::optional<std::uint16_t>(0) : wholeNumber(text);
    case Whole:
        return wholeNumber(text);
    case Hundredths:
        return hundredths(text);
    case NotSent:
        break;
    }
    return std::nullopt;
}

QString expectedCalibrationText(const CalibrationField &field)
{
    if (field.value == Hundredths)
        return QStringLiteral("a number from 0 to 2.55 with a point before the decimals");
    return QStringLiteral("a whole number from 0 to 65535");
}

ControllerStatus ControllerStatus::decode(std::span<const std::uint8_t> data)
{
    ControllerStatus status;
    // The loop stops at whichever is shorter, the 19 registers or the data. Short data leaves the
    // remaining registers at 0, and 38 bytes fill them all.
    for (std::size_t i = 0; i < status.registers.size() && 2 * i + 1 < data.size(); ++i)
        status.registers[i] = modbus::word(data[2 * i], data[2 * i + 1]);
    const auto at = [&status](std::uint16_t reg) {
        // This maps an absolute register number to its array index: 6317 is index 17.
        return status.registers[reg - FirstRegister];
    };
    const auto low = [&at](std::uint16_t reg) {
        return int(at(reg) & 0xFF);
    };

    // The year is two digits plus 2000. A date that cannot exist, such as month 0 from zeroed
    // registers, leaves date empty.
    const QDate date(2000 + low(6302), low(6301), low(6300));
    if (date.isValid())
        status.date = date;
    // Register 6317 holds the hour in its high byte and the minute in its low byte: 0x0E1E reads
    // as 14:30.
    const QTime time(at(6317) >> 8, low(6317));
    if (time.isValid())
        status.time = time;
    // Only the low byte is compared. 100 means on and any other value means off.
    status.analogModeOn = low(6318) == AnalogModeOn;
    return status;
}

std::optional<QString> ControllerStatus::fieldText(const CalibrationField &field) const
{
    if (field.shown == NotLoaded)
        return std::nullopt;
    const std::uint16_t value = registers[field.statusRegister - FirstRegister];
    switch (field.shown) {
    case Tenths:
        // Integer division drops the remainder: 705 shows as "70".
        return QString::number(value / 10);
    case AfterPoint:
        // The register follows the point as written: 12 shows as "0.12".
        return QStringLiteral("0.") + QString::number(value);
    case AsIs:
    case NotLoaded:
        break;
    }
    return QString::number(value);
}

QByteArray dateFrame(const QDate &date)
{
    QByteArray payload;
    payload.append(char(date.day()));
    payload.append(char(date.month()));
    // Only the last two digits of the year are sent, and the four bytes fill the 2 announced
    // registers.
    payload.append(char(date.year() % 100));
    payload.append(char(date.dayOfWeek()));
    return modbus::writeMultipleRequest(modbus::ControllerSlave, DateRegister, 2, payload);
}

modbus::Frame timeFrame(const QTime &time)
{
    // This uses the same layout the status block reads back from 6317: the hour in the high byte
    // and the minute in the low byte.
    return modbus::writeSingleRequest(modbus::ControllerSlave, TimeRegister,
                                      std::uint16_t(time.hour() << 8 | time.minute()));
}

modbus::Frame analogModeFrame(bool on)
{
    return modbus::writeSingleRequest(modbus::ControllerSlave, AnalogModeRegister,
                                      on ? AnalogModeOn : AnalogModeOff);
}

modbus::Frame calibrationFrame(const CalibrationField &field, std::uint16_t value)
{
    return modbus::writeSingleRequest(modbus::ControllerSlave, field.reg, value);
}

} // namespace controller
