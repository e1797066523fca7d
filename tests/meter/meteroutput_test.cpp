/*
 * Checks the 16-byte output record encoding and decoding of MeterOutput, and the read and write
 * request frames built for one output. Records are compared as spaced hex text, so a failure shows
 * the bytes that differ. Decoding is checked both for values that round-trip exactly and for
 * fields the decoder changes or drops.
 */
#include "meteroutput.h"

#include "bytes.h"

#include <gtest/gtest.h>

namespace {

// Copies the bytes returned by encode() into a QByteArray, so that its toHex output can be
// compared.
QByteArray bytesOf(const MeterOutput &output)
{
    const auto bytes = output.encode();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Decodes exactly the first 16 bytes of the hex text, so each literal passed in must hold at least
// 16 bytes.
MeterOutput decoded(const char *text)
{
    const QByteArray bytes = hex(text);
    return MeterOutput::decode(
        std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), 16));
}

// Builds the record with its fields in the same order as the byte layout, so each case reads like
// its hex string.
MeterOutput output(std::uint8_t number, std::uint8_t day, std::uint8_t fromHour,
                   std::uint8_t fromMinute, std::uint8_t toHour, std::uint8_t toMinute,
                   std::uint8_t parameter, std::uint8_t state, std::uint16_t value,
                   std::uint16_t onD, std::uint16_t offD)
{
    return {number,    day,   fromHour, fromMinute, toHour, toMinute,
            parameter, state, value,    onD,        offD};
}

TEST(MeterOutput, recordBytes_roundTrip)
{
    struct Case
    {
        const char *name;
        MeterOutput output;
        const char *bytes;
    };
    const Case cases[] = {
        {"value300_isLowByteFirst", output(1, 0, 0, 0, 23, 59, 5, 2, 300, 0, 0),
         "01 00 00 00 3B 17 05 02 2C 01 00 00 00 00 00 00"},
        {"timesMinuteFirst_allFieldsInPlace", output(3, 17, 7, 30, 22, 45, 12, 1, 65535, 10, 20),
         "03 11 1E 07 2D 16 0C 01 FF FF 0A 00 14 00 00 00"},
        {"codesOutsideTheLists_travelUnchanged", output(6, 99, 0, 0, 0, 0, 0, 2, 0, 0, 0),
         "06 63 00 00 00 00 00 02 00 00 00 00 00 00 00 00"},
        {"parameterAboveTheList", output(5, 67, 12, 0, 13, 0, 18, 2, 1, 2, 3),
         "05 43 00 0C 00 0D 12 02 01 00 02 00 03 00 00 00"},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(bytesOf(item.output).toHex(' '), hex(item.bytes).toHex(' '));
        // Decoding the same bytes must give back the original record, which proves the mapping
        // works in both directions.
        EXPECT_EQ(decoded(item.bytes), item.output);
    }
}

TEST(MeterOutput, stateNeverSet_readsAsOn_andImpossibleTimesAreKept)
{
    // State 0 (never set) reads as 1, "On"; hour 30 and minute 75 stay as they are, to go back
    // unchanged; the spare bytes are dropped and go out as zeros.
    const MeterOutput read = decoded("02 05 4B 1E 3C 18 03 00 00 00 00 00 00 00 AA BB");
    EXPECT_EQ(read, output(2, 5, 30, 75, 24, 60, 3, 1, 0, 0, 0));
    // The expected text is lowercase because QByteArray::toHex writes lowercase digits.
    EXPECT_EQ(bytesOf(read).toHex(' '), "02 05 4b 1e 3c 18 03 01 00 00 00 00 00 00 00 00");
}

TEST(MeterOutput, requestsForEachOutput)
{
    EXPECT_EQ(modbus::toByteArray(meterOutputReadRequest(2, 1)).toHex(' '),
              "02 03 00 de 00 08 24 05");
    EXPECT_EQ(modbus::toByteArray(meterOutputReadRequest(2, 5)).toHex(' '),
              "02 03 01 2e 00 08 25 ca");

    const QByteArray write =
        meterOutputWriteRequest(2, 5, output(5, 0, 0, 0, 23, 59, 5, 2, 300, 0, 0));
    // Only the first 22 bytes are pinned; the last two are left to modbus::checkCrc, so the test
    // does not depend on a hand-computed checksum.
    ASSERT_EQ(write.size(), 24);
    EXPECT_EQ(write.first(22).toHex(' '),
              hex("02 10 01 2E 00 08 05 00 00 00 3B 17 05 02 2C 01 00 00 00 00 00 00").toHex(' '));
    EXPECT_TRUE(modbus::checkCrc(write));
}

} // namespace
