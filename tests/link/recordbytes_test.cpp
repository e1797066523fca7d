/*
 * Tests the record byte helpers. Words are stored low byte first, so 300 = 0x012C becomes 2C 01.
 * Times are stored minute then hour, and out-of-range values read back as stored.
 */
#include "recordbytes.h"

#include <array>

#include <gtest/gtest.h>

namespace {

TEST(RecordBytes, wordsAreLowByteFirst_timesMinuteFirst)
{
    std::array<std::uint8_t, 6> bytes{};
    record::putWord(bytes, 0, 300);
    record::putTime(bytes, 2, {7, 45});
    record::putWord(bytes, 4, 65535);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 6>{0x2C, 0x01, 45, 7, 0xFF, 0xFF}));

    EXPECT_EQ(record::word(bytes, 0), 300);
    EXPECT_EQ(record::word(bytes, 4), 65535);
    EXPECT_EQ(record::time(bytes, 2), (record::ClockTime{7, 45}));
}

TEST(RecordBytes, timesBeyondTheClock_areKeptAsTheyCame)
{
    // Neither value is limited to a real clock range on the way back.
    const std::array<std::uint8_t, 2> late{0x60, 0x30}; // minute 96, hour 48
    EXPECT_EQ(record::time(late, 0), (record::ClockTime{48, 96}));
}

} // namespace
