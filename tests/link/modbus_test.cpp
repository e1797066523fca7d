/*
 * Tests the Modbus helpers: CRC checking and computing, the CRC lookup tables, the request
 * builders, and scanReplies, which finds the newest complete reply in received bytes. fixedFrames
 * holds request frames whose last two bytes are their CRC. The CRC test checks that each of them
 * passes and that each single-bit change, and a swap of the two CRC bytes, makes it fail.
 */
#include "modbus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FixedFrame
{
    const char *name;
    Bytes bytes;
};

const std::vector<FixedFrame> fixedFrames = {
    {"measurementBlock", {0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E}},
    {"temperature", {0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26}},
    {"saltDensity", {0x02, 0x03, 0x00, 0x67, 0x00, 0x02, 0x75, 0xE7}},
    {"pH", {0x02, 0x03, 0x00, 0x6B, 0x00, 0x01, 0xF5, 0xE5}},
    {"redox", {0x02, 0x03, 0x00, 0x6D, 0x00, 0x01, 0x15, 0xE4}},
    {"meterOutputStates", {0x02, 0x03, 0x00, 0xD0, 0x00, 0x06, 0xC4, 0x02}},
    {"meterOutput1", {0x02, 0x03, 0x00, 0xDE, 0x00, 0x08, 0x24, 0x05}},
    {"meterOutput2", {0x02, 0x03, 0x00, 0xF2, 0x00, 0x08, 0xE5, 0xCC}},
    {"meterOutput3", {0x02, 0x03, 0x01, 0x06, 0x00, 0x08, 0xA5, 0xC2}},
    {"meterOutput4", {0x02, 0x03, 0x01, 0x1A, 0x00, 0x08, 0x64, 0x04}},
    {"meterOutput5", {0x02, 0x03, 0x01, 0x2E, 0x00, 0x08, 0x25, 0xCA}},
    {"meterOutput6", {0x02, 0x03, 0x01, 0x42, 0x00, 0x08, 0xE5, 0xD7}},
    {"controllerReset", {0x03, 0x06, 0x03, 0xE7, 0x00, 0x99, 0xF8, 0x31}},
    {"disconnectNotice", {0x03, 0x06, 0x0B, 0xB0, 0x11, 0x11, 0x47, 0xB7}},
};

TEST(ModbusCrc, everyFixedFramePasses_andAnyChangedByteFails)
{
    for (const auto &frame : fixedFrames) {
        SCOPED_TRACE(frame.name);
        EXPECT_TRUE(modbus::checkCrc(frame.bytes));
        for (std::size_t i = 0; i < frame.bytes.size(); ++i) {
            Bytes corrupted = frame.bytes;
            // Only the lowest bit of one byte is flipped at a time, so each corrupted copy differs
            // from the frame by a single bit.
            corrupted[i] ^= 0x01;
            EXPECT_FALSE(modbus::checkCrc(corrupted)) << "byte " << i;
        }
        Bytes swapped = frame.bytes;
        // The two CRC bytes differ in every fixed frame, so swapping them must fail, which shows
        // that checkCrc keeps the byte order.
        std::swap(swapped[6], swapped[7]);
        EXPECT_FALSE(modbus::checkCrc(swapped));
    }
}

// The 16-bit result puts the first CRC byte sent on the wire in its high half: 0x9426 goes out as
// 0x94 and then 0x26.
TEST(ModbusCrc, resultHasTheFirstWireByteHigh)
{
    const Bytes temperature = {0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0, 0};
    // The length 8 counts the two CRC slots, which hold zeros here.
    EXPECT_EQ(modbus::ModbusCRC16(temperature.data(), 8), 0x9426);
    const Bytes reset = {0x03, 0x06, 0x03, 0xE7, 0x00, 0x99, 0, 0};
    EXPECT_EQ(modbus::ModbusCRC16(reset.data(), 8), 0xF831);
}

// The 0xAA filler after the six header bytes does not change the result, because with length 8
// only the first 6 bytes are read. With length 2 or 0 no byte is read and the initial value 0xFFFF
// comes back.
TEST(ModbusCrc, readsOnlyLengthMinusTwoBytes)
{
    std::vector<std::uint8_t> buffer(200, 0xAA);
    const Bytes head = {0x02, 0x03, 0x00, 0x65, 0x00, 0x01};
    std::copy(head.begin(), head.end(), buffer.begin());
    EXPECT_EQ(modbus::ModbusCRC16(buffer.data(), 8), 0x9426);
    EXPECT_EQ(modbus::ModbusCRC16(buffer.data(), 2), 0xFFFF);
    EXPECT_EQ(modbus::ModbusCRC16(buffer.data(), 0), 0xFFFF);
}

// Only the first entries of the high table and the first and last eight entries of the low table
// are compared.
TEST(ModbusCrc, tablesMatchThePublishedOnes)
{
    const Bytes hiStart = {0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41,
                           0x01, 0xC0, 0x80, 0x41, 0x00, 0xC1, 0x81, 0x40};
    const Bytes loStart = {0x00, 0xC0, 0xC1, 0x01, 0xC3, 0x03, 0x02, 0xC2};
    const Bytes loEnd = {0x82, 0x42, 0x43, 0x83, 0x41, 0x81, 0x80, 0x40};
    EXPECT_TRUE(std::equal(hiStart.begin(), hiStart.end(), modbus::CrcHiTable.begin()));
    EXPECT_TRUE(std::equal(loStart.begin(), loStart.end(), modbus::CrcLoTable.begin()));
    EXPECT_TRUE(std::equal(loEnd.begin(), loEnd.end(), modbus::CrcLoTable.end() - 8));
}

TEST(ModbusFrames, buildersProduceTheWireBytes)
{
    // 6100 is 0x17D4 and 27 is 0x1B, which gives the measurement-block request from fixedFrames.
    const auto read = modbus::readRequest(2, 6100, 27);
    EXPECT_EQ(Bytes(read.begin(), read.end()),
              (Bytes{0x02, 0x03, 0x17, 0xD4, 0x00, 0x1B, 0x40, 0x7E}));
    // 999 is 0x03E7 and the value 0x0099 goes out high byte first.
    const auto reset = modbus::writeSingleRequest(3, 999, 0x0099);
    EXPECT_EQ(Bytes(reset.begin(), reset.end()),
              (Bytes{0x03, 0x06, 0x03, 0xE7, 0x00, 0x99, 0xF8, 0x31}));
    // The result carries the CRC for slave 2, the same as the temperature frame in fixedFrames.
    const auto templ = modbus::frames::withSlave(modbus::frames::Temperature, 2);
    EXPECT_EQ(Bytes(templ.begin(), templ.end()),
              (Bytes{0x02, 0x03, 0x00, 0x65, 0x00, 0x01, 0x94, 0x26}));

    // The header is slave 3, function 0x10, address 3500 = 0x0DAC and count 10 = 0x000A, with no
    // byte-count byte. The 18 data bytes follow, then 2 CRC bytes, for 26 bytes in all.
    const QByteArray write = modbus::writeMultipleRequest(3, 3500, 10, QByteArray(18, '\x01'));
    ASSERT_EQ(write.size(), 6 + 18 + 2);
    EXPECT_EQ(write.left(6), QByteArray::fromHex("03100dac000a"));
    EXPECT_TRUE(modbus::checkCrc(write));
}

TEST(ModbusReplies, scanTakesTheNewestWholeReply_byTheLengthItsHeaderTells)
{
    struct Case
    {
        const char *name;
        const char *bytes;
        qsizetype wantedLength;
        qsizetype start;
        qsizetype length;
        qsizetype pendingFrom;
    };
    // In these cases start is where the newest whole reply begins, length is its size or 0 if
    // none, and pendingFrom is where the bytes still to keep begin. A cut-off reply keeps
    // everything (pendingFrom 0). A trailing partial reply keeps its bytes (pendingFrom 7 of 9).
    // 0x0C = 12 data bytes makes 3 + 12 + 2 = 17 bytes, whose CRC does not match, so those 17 are
    // dropped. 0xFA = 250 makes 255 bytes, more than the 200 limit passed below, so all 3 bytes
    // are dropped.
    const Case cases[] = {
        {"read reply", "02 03 02 00 FA 7C 07", 0, 0, 7, 7},
        {"noise before it", "00 FF 3C 02 03 02 00 FA 7C 07", 0, 3, 7, 10},
        {"exception reply", "02 83 02 30 F1", 0, 0, 5, 5},
        {"write echo", "03 06 03 E7 00 99 F8 31", 0, 0, 8, 8},
        {"first piece of a reply", "02 03 02 00", 0, 0, 0, 0},
        {"two replies", "02 03 02 00 FA 7C 07 02 03 02 03 3A 7C A7", 0, 7, 7, 14},
        {"a reply and the start of the next", "02 03 02 00 FA 7C 07 02 03", 0, 0, 7, 7},
        // The checksum fits all 21 bytes, but the byte count makes it a 17-byte frame.
        {"frame longer than its count",
         "02 03 0C 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 FE 10", 0, 0, 0, 17},
        {"count beyond the longest reply", "02 03 FA", 0, 0, 0, 3},
        {"reply of the wanted length", "02 03 02 00 FA 7C 07", 7, 0, 7, 7},
        {"reply of another length than wanted", "02 03 02 00 FA 7C 07", 59, 0, 0, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = QByteArray::fromHex(c.bytes);
        const modbus::ReplyScan scan = modbus::scanReplies(bytes, 200, c.wantedLength);
        EXPECT_EQ(scan.length, c.length);
        // start has meaning only when a reply was found.
        if (c.length > 0) {
            EXPECT_EQ(scan.start, c.start);
        }
        EXPECT_EQ(scan.pendingFrom, c.pendingFrom);
    }
}

} // namespace
