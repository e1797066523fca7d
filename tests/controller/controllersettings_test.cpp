/*
 * Checks the controller settings layer without a window. It covers the Modbus frames for the date,
 * the time, the analog mode switch and each calibration register, and how calibration field texts
 * become register values under two locales. It also covers the decoding of the 19-register status
 * block into a date, a time, the switch and the texts shown in the calibration fields.
 */
#include "bytes.h"
#include "controllersettings.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace controller;

namespace {

// Finds a calibration field by key and throws for an unknown key, so a misspelt key fails the test
// instead of reading another field.
const CalibrationField &field(const char *key)
{
    for (const CalibrationField &f : calibrationFields()) {
        if (QLatin1StringView(f.key) == QLatin1StringView(key))
            return f;
    }
    throw std::invalid_argument(key);
}

QByteArray bytes(const modbus::Frame &frame)
{
    return modbus::toByteArray(frame);
}

TEST(ControllerSettingsFrames, dateTimeAndSwitch_byteForByte)
{
    // The bytes after the count are day, month, year minus 2000 and a fourth byte matching
    // QDate::dayOfWeek. So Tuesday 2024-03-05 gives 05 03 18 02 and Sunday 2031-12-28 gives 1C 0C
    // 1F 07.
    EXPECT_EQ(dateFrame(QDate(2024, 3, 5)), hex("03 10 01 90 00 02 05 03 18 02 1E C0"));
    EXPECT_EQ(dateFrame(QDate(2031, 12, 28)), withCrc("03 10 01 90 00 02 1C 0C 1F 07"));
    // The time is one register at 0x0195, hour in the high byte and minute in the low, so 07 2D is
    // 7:45. The switch register 0x01F4 takes 100 (0x64) for on and 200 (0xC8) for off.
    EXPECT_EQ(bytes(timeFrame(QTime(7, 45))), hex("03 06 01 95 07 2D 5B D5"));
    EXPECT_EQ(bytes(analogModeFrame(true)), hex("03 06 01 F4 00 64 C9 CD"));
    EXPECT_EQ(bytes(analogModeFrame(false)), hex("03 06 01 F4 00 C8 C9 B0"));
}

TEST(ControllerSettingsFrames, eachCalibrationButton_writesItsRegister)
{
    const std::pair<const char *, const char *> registers[] = {
        {"pH(3)_9", "0C 1E"}, {"pH(3)_4", "0C 1C"}, {"pH(4)_9", "0C 22"}, {"pH(4)_4", "0C 20"},
        {"NO3_Hi", "0C 3C"},  {"NO3_Lo", "0C 3E"},  {"PO4_Hi", "0C 40"},  {"PO4_Lo", "0C 42"},
        {"Ca_Hi", "0C 44"},   {"Ca_Lo", "0C 46"},   {"Mg_Hi", "0C 48"},   {"Mg_Lo", "0C 4A"},
    };
    for (const auto &[key, reg] : registers) {
        SCOPED_TRACE(key);
        // The value 0x0102 must arrive high byte first, right after the register.
        EXPECT_EQ(bytes(calibrationFrame(field(key), 0x0102)),
                  withCrc((QByteArray("03 06 ") + reg + " 01 02").constData()));
    }
    // The KH fields have no register and are not sent.
    EXPECT_EQ(field("KH_Hi").value, CalibrationValue::NotSent);
    EXPECT_EQ(field("KH_Lo").value, CalibrationValue::NotSent);
}

TEST(ControllerSettingsFrames, fieldTexts_becomeCommandValuesOrAreRefused)
{
    struct Case
    {
        const char *key;
        const char *text;
        std::optional<std::uint16_t> value;
    };
    // Plain fields take whole numbers from 0 to 65535, spaces around them ignored. PO4 fields take
    // a decimal with a point, scaled by 100, so 0.1 gives 10 and 0.29 gives 28, cut rather than
    // rounded. A comma, an exponent, a minus sign or a value like 2.60 is refused, and empty gives
    // 0 for pH but is refused for NO3_Lo and PO4_Hi.
    const Case cases[] = {
        {"pH(3)_9", "700", 700},  {"pH(3)_9", "", 0},     {"pH(4)_4", "7.5", {}},
        {"pH(4)_4", "70000", {}}, {"pH(3)_4", "-1", {}},  {"NO3_Hi", "65535", 65535},
        {"NO3_Lo", "", {}},       {"Ca_Hi", "abc", {}},   {"Mg_Lo", " 1200 ", 1200},
        {"PO4_Hi", "0.1", 10},    {"PO4_Hi", "0.29", 28}, {"PO4_Lo", "1", 100},
        {"PO4_Lo", "0", 0},       {"PO4_Hi", "2.60", {}}, {"PO4_Hi", "0,1", {}},
        {"PO4_Hi", "", {}},       {"PO4_Lo", "-0.1", {}}, {"PO4_Lo", "1e1", {}},
        {"KH_Hi", "11", {}},
    };
    // Parsing must give the same results whether the default locale is C or German, whose decimal
    // separator is a comma.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.key) + " \"" + c.text + "\" in " +
                         locale.name().toStdString());
            EXPECT_EQ(calibrationValue(field(c.key), QString::fromLatin1(c.text)), c.value);
        }
    }
    // Restores the C locale so later tests see the usual default.
    QLocale::setDefault(QLocale::c());
}

// Registers 6300 to 6318, high byte first.
QByteArray statusData(std::initializer_list<std::pair<int, std::uint16_t>> registers)
{
    // The 38 bytes hold registers 6300 to 6318, and registers not listed stay zero.
    QByteArray data(38, '\0');
    for (const auto &[reg, value] : registers) {
        data[2 * (reg - 6300)] = char(value >> 8);
        data[2 * (reg - 6300) + 1] = char(value & 0xFF);
    }
    return data;
}

ControllerStatus decoded(const QByteArray &data)
{
    return ControllerStatus::decode(
        std::span(reinterpret_cast<const std::uint8_t *>(data.constData()), 38));
}

TEST(ControllerStatusBlock, registersDecodeIntoTheFieldsDateTimeAndSwitch)
{
    // Day, month and two-digit year sit in 6300 to 6302, the time in 6317 (hour in the high byte,
    // minute in the low) and the switch in 6318.
    const ControllerStatus status = decoded(statusData({{6300, 5},
                                                        {6301, 3},
                                                        {6302, 24},
                                                        {6303, 2009},
                                                        {6304, 7003},
                                                        {6305, 1999},
                                                        {6306, 6990},
                                                        {6309, 150},
                                                        {6310, 3},
                                                        {6311, 5},
                                                        {6312, 25},
                                                        {6313, 451},
                                                        {6317, 0x072D},
                                                        {6318, 100}}));

    EXPECT_EQ(status.date, QDate(2024, 3, 5));
    EXPECT_EQ(status.time, QTime(7, 45));
    EXPECT_TRUE(status.analogModeOn);
    // The four pH registers show their value divided by ten with the remainder dropped, so 7003
    // shows 700 and 1999 shows 199.
    const std::pair<const char *, const char *> shown[] = {
        {"pH(3)_9", "700"}, {"pH(3)_4", "200"}, {"pH(4)_9", "699"}, {"pH(4)_4", "199"},
        {"NO3_Hi", "150"},  {"NO3_Lo", "3"},    {"PO4_Hi", "0.5"},  {"PO4_Lo", "0.25"},
    };
    for (const auto &[key, text] : shown)
        EXPECT_EQ(status.fieldText(field(key)), QString::fromLatin1(text)) << key;
    // These fields have no status value to show.
    for (const char *key : {"KH_Hi", "KH_Lo", "Ca_Hi", "Ca_Lo", "Mg_Hi", "Mg_Lo"})
        EXPECT_EQ(status.fieldText(field(key)), std::nullopt) << key;
}

TEST(ControllerStatusBlock, switchIsOnOnlyForALowByteOf100_impossibleDateOrTimeIsNone)
{
    // Only the low byte counts: 0x0164 is on, while 0x6400 and 200 are off.
    const std::pair<std::uint16_t, bool> switches[] = {
        {100, true}, {0, false}, {200, false}, {0x0164, true}, {0x6400, false}};
    for (const auto &[value, on] : switches)
        EXPECT_EQ(decoded(statusData({{6318, value}})).analogModeOn, on) << value;

    const ControllerStatus impossible =
        decoded(statusData({{6300, 31}, {6301, 13}, {6302, 24}, {6317, 0x1900}}));
    EXPECT_EQ(impossible.date, std::nullopt);
    EXPECT_EQ(impossible.time, std::nullopt);
    // 30 February is refused, while 29 February 2024, a leap year, is kept.
    EXPECT_EQ(decoded(statusData({{6300, 30}, {6301, 2}, {6302, 24}})).date, std::nullopt);
    EXPECT_EQ(decoded(statusData({{6300, 29}, {6301, 2}, {6302, 24}, {6317, 0x173B}})).date,
              QDate(2024, 2, 29));
}

} // namespace
