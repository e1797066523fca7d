#pragma once

#include "modbus.h"

#include <array>
#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <span>

// The controller's settings as they travel: its status block, the date, time and 0-10 V
// commands, and the calibration commands with the reference values the keeper types.
namespace controller {

// How a calibration field's text becomes the value of its command.
enum class CalibrationValue {
    // A whole number 0 to 65535; an empty field sends 0.
    WholeOrEmpty,
    // A whole number 0 to 65535.
    Whole,
    // A decimal number with a point, in hundredths; the command carries one byte, so 0 to 2.55.
    Hundredths,
    // The field has no command: its button only stores it.
    NotSent,
};

// How a field shows the status register it is loaded from.
enum class StatusShown {
    NotLoaded,
    // The register divided by 10, the remainder dropped.
    Tenths,
    AsIs,
    // "0." followed by the register in decimal.
    AfterPoint,
};

struct CalibrationField
{
    const char *group;
    const char *label;
    // Key in the settings file's section "CALIBRATION".
    const char *key;
    const char *defaultValue;
    const char *button;
    // The command register; 0 when there is none.
    std::uint16_t reg;
    CalibrationValue value;
    std::uint16_t statusRegister;
    StatusShown shown;
};

inline constexpr QLatin1StringView CalibrationSection{"CALIBRATION"};

// The fourteen fields in screen order, two to a group.
std::span<const CalibrationField> calibrationFields();

// The value the field's command carries for `text`; nothing when the text does not fit.
std::optional<std::uint16_t> calibrationValue(const CalibrationField &field, const QString &text);
// What the field takes, for a message when its text does not fit: "a whole number from 0 to
// 65535" and the like.
QString expectedCalibrationText(const CalibrationField &field);

// Registers 6300 to 6318 as read. An impossible date or time is no date or time.
struct ControllerStatus
{
    static constexpr std::uint16_t FirstRegister = 6300;
    static constexpr std::uint16_t RegisterCount = 19;

    std::array<std::uint16_t, RegisterCount> registers{};
    std::optional<QDate> date;
    std::optional<QTime> time;
    bool analogModeOn = false;

    // `data` holds the 38 data bytes of the reply.
    static ControllerStatus decode(std::span<const std::uint8_t> data);

    // What the field shows for this status; nothing for a field that is not loaded.
    std::optional<QString> fieldText(const CalibrationField &field) const;
};

inline constexpr modbus::Frame StatusRead = {0x03, 0x03, 0x18, 0x9C, 0x00, 0x13, 0xC3, 0x6B};
inline constexpr std::uint8_t StatusReplyLength = 43;

// Function 16 without a byte count: day, month, two-digit year, day of the week (Monday 1).
QByteArray dateFrame(const QDate &date);
modbus::Frame timeFrame(const QTime &time);
modbus::Frame analogModeFrame(bool on);
modbus::Frame calibrationFrame(const CalibrationField &field, std::uint16_t value);

} // namespace controller
