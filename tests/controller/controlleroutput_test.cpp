/*
 * Checks the byte layout of one output record. Decoding the controller's stored bytes and encoding
 * them again gives the same 18 bytes, clock times no editor could hold survive that round trip,
 * and each output's write frame goes to its own register with a valid CRC.
 */
#include "bytes.h"
#include "controlleroutput.h"

#include <gtest/gtest.h>

namespace {

// Views the array's bytes in place as unsigned bytes for decode, so the array must outlive the
// span.
std::span<const std::uint8_t> span(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
}

// Copies the encoded bytes into a QByteArray so they compare directly with hex() data.
QByteArray encoded(const ControllerOutputRecord &record)
{
    const auto bytes = record.encode();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

TEST(ControllerOutputRecord, decodesLowByteFirstMinuteFirst_andEncodesBackInTheSameOrder)
{
    // Times travel minute first and numbers low byte first. So 00 07 is 7:00, 1E 16 is 22:30 and
    // 90 01 is 0x0190, which is 400. The trailing AA BB lie past the 18 bytes the record encodes.
    const QByteArray stored = hex("09 11 00 07 1E 16 05 01 90 01 0A 00 0B 00 1E 28 C8 32 AA BB");

    const ControllerOutputRecord record = ControllerOutputRecord::decode(span(stored));

    ControllerOutputRecord expected;
    expected.output = 9;
    expected.day = 17;
    expected.from = {7, 0};
    expected.to = {22, 30};
    expected.parameter = 5;
    expected.state = 1;
    expected.value = 400;
    expected.onD = 10;
    expected.offD = 11;
    expected.brightnessTime = 30;
    expected.dimmerTime = 40;
    expected.brightness = 200;
    expected.dimmer = 50;
    EXPECT_EQ(record, expected);
    EXPECT_EQ(encoded(record), stored.first(18));
}

TEST(ControllerOutputRecord, impossibleTimes_areKeptAsTheControllerHoldsThem)
{
    const std::pair<const char *, std::pair<record::ClockTime, record::ClockTime>> cases[] = {
        {"30 18 3C 18", {{24, 48}, {24, 60}}},
        {"FF FF 00 00", {{255, 255}, {0, 0}}},
        {"3B 17 3C 17", {{23, 59}, {23, 60}}},
        {"05 0C 3B 40", {{12, 5}, {64, 59}}},
    };
    for (const auto &[times, expected] : cases) {
        // Builds a 20-byte record for output 10 with day 0, the four time bytes under test and
        // zeros for the rest.
        const QByteArray stored = hex("0A 00") + hex(times) + QByteArray(14, '\0');
        const ControllerOutputRecord record = ControllerOutputRecord::decode(span(stored));
        EXPECT_EQ(record.from, expected.first) << times;
        EXPECT_EQ(record.to, expected.second) << times;
        EXPECT_EQ(encoded(record), stored.first(18)) << times;
    }
}

TEST(ControllerOutputRecord, writeFrames_goToTheirRegisters_resetProgrammeByteForByte)
{
    // The registers run 20 apart from 0x0DAC, one for each output from 7 to 14.
    const char *registers[] = {"0D AC", "0D C0", "0D D4", "0D E8",
                               "0D FC", "0E 10", "0E 24", "0E 38"};
    for (int n = 7; n <= 14; ++n) {
        ControllerOutputRecord reset;
        reset.output = std::uint8_t(n);
        reset.to = {23, 59};
        reset.parameter = 5;
        reset.state = 2;
        const QByteArray frame = controller::outputWriteFrame(reset);
        ASSERT_EQ(frame.size(), 26);
        // The 26 bytes are slave 03, function 10, the register, a count of 10 registers, the 18
        // record bytes and a two-byte CRC. The reset's 23:59 goes out minute first as 3B 17.
        EXPECT_EQ(frame.first(24), hex("03 10") + hex(registers[n - 7]) + hex("00 0A") + char(n) +
                                       hex("00 00 00 3B 17 05 02") + QByteArray(10, '\0'))
            << n;
        EXPECT_TRUE(modbus::checkCrc(frame));
        if (n == 7) {
            EXPECT_EQ(frame.last(2), hex("19 CF"));
        }
    }
}

} // namespace
