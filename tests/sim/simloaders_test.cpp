/*
 * Feeds bytes straight into the SimStreams of the simulated meter and controller to test their
 * firmware loaders. The meter's time comes from a plain counter that the test moves by hand. Each
 * receive returns the exchanges it caused, and replies joins their reply bytes so one input's
 * answers compare as a whole.
 */
#include "bytes.h"
#include "simcontroller.h"
#include "simmeter.h"

#include <gtest/gtest.h>

namespace {

struct Loaders
{
    std::int64_t now = 0;
    SimMeter meter{[this] {
        return now;
    }};
    SimController controller{meter};
    SimStream meterSerial = meter.serialStream();
    SimStream usb = controller.usbStream();
};

QByteArray replies(const std::vector<SimExchange> &exchanges)
{
    QByteArray bytes;
    for (const SimExchange &exchange : exchanges)
        bytes += exchange.reply;
    return bytes;
}

// Frames a block as 0x01, the number, 255 minus the number, the data, and an 8-bit sum of the data
// wrapping at 256. For 128 bytes of 'd', 100 each, the sum is 12800 mod 256, which is 0.
QByteArray block(std::uint8_t number, const QByteArray &data)
{
    std::uint8_t sum = 0;
    for (const char byte : data)
        sum = std::uint8_t(sum + std::uint8_t(byte));
    return QByteArray(1, 0x01) + char(number) + char(255 - number) + data + char(sum);
}

TEST(SimLoaders, controllerLoader_acknowledgesOnlyWellFormedBlocksInTurn)
{
    const QByteArray data(128, 'd');
    const QByteArray good = block(1, data);
    QByteArray wrongNumber = block(2, data);
    QByteArray wrongComplement = good;
    // Index 2 is the complement, 254 for block 1. Index 131 is the sum, after 3 header and 128
    // data bytes.
    wrongComplement[2] = char(0xFF);
    QByteArray wrongSum = good;
    wrongSum[131] = char(good[131] + 1);
    const struct
    {
        const char *name;
        QByteArray block;
        char answer;
    } cases[] = {
        {"good", good, 0x06},
        {"wrong number", wrongNumber, 0x15},
        {"wrong complement", wrongComplement, 0x15},
        {"wrong sum", wrongSum, 0x15},
    };
    for (const auto &c : cases) {
        // A fresh Loaders per case, so each block is the first of its transfer and only number 1
        // is acknowledged.
        Loaders loaders;
        EXPECT_EQ(replies(loaders.usb.receive("#100\r")), "Resetting...\r\n") << c.name;
        EXPECT_EQ(replies(loaders.usb.receive("{")), hex("7B 15")) << c.name;
        EXPECT_EQ(replies(loaders.usb.receive(c.block)), QByteArray(1, c.answer)) << c.name;
    }
}

TEST(SimLoaders, controllerLoader_keepsTheBlocksUntilEndOfTransferThenRunsTheProgram)
{
    Loaders loaders;
    loaders.usb.receive("#100\r{");
    const QByteArray first(128, 'a');
    const QByteArray second(128, 'b');
    EXPECT_EQ(replies(loaders.usb.receive(block(1, first) + block(2, second))), hex("06 06"));
    EXPECT_EQ(replies(loaders.usb.receive(hex("04"))), hex("06"));
    // received holds just the data of both blocks, in order, without their framing.
    EXPECT_EQ(loaders.controller.loader().received(), first + second);

    // Modbus again: the controller answers its registers on the same port.
    EXPECT_EQ(replies(loaders.usb.receive(withCrc("03 03 01 F4 00 01"))).first(3), hex("03 03 02"));
}

TEST(SimLoaders, meterLoader_takesThePortUntilItFallsSilent)
{
    Loaders loaders;
    const QByteArray temperature = hex("02 03 00 65 00 01 94 26");
    // After this write the meter's loader holds the port: it answers with question marks, and the
    // Modbus read below gets no reply.
    EXPECT_EQ(replies(loaders.meterSerial.receive(hex("02 06 03 E8 00 00 09 89"))), "?????");
    EXPECT_TRUE(loaders.meterSerial.receive(temperature).empty());
    EXPECT_EQ(replies(loaders.meterSerial.receive("ui")), "VELM boot 2.1 &128\r\n");
    EXPECT_EQ(replies(loaders.meterSerial.receive("w")), "+");
    const QByteArray page(128, 'p');
    EXPECT_EQ(replies(loaders.meterSerial.receive(hex("FF") + page)), "+");
    EXPECT_EQ(loaders.meter.loader().received(), page);

    // Once the counter passes IdleMs with no input, the meter answers Modbus again.
    loaders.now += SimFirmwareLoader::IdleMs + 1;
    EXPECT_EQ(replies(loaders.meterSerial.receive(temperature)).first(3), hex("02 03 02"));
}

} // namespace
