/*
 * Checks byte for byte how controller network settings become Modbus write frames. `textBlock`
 * turns a name into a 30-byte field: a length byte, the characters, then FF padding. `parseIpv4`
 * accepts only four dot-separated numbers of 0–255. `networkFrames` turns one `ControllerNetwork`
 * into four CRC-ended frames in a fixed order: WiFi name, WiFi key, WiFi addresses, then wired
 * addresses. Only the first two frames expect an echo.
 */
#include "bytes.h"
#include "networkframes.h"

#include <gtest/gtest.h>

using namespace network;

namespace {

// A run of `count` bytes of 0xFF, the padding that fills text blocks.
QByteArray ff(int count)
{
    return QByteArray(count, char(0xFF));
}

TEST(NetworkFrames, textBlocks_lengthCharactersAndPadding)
{
    // "HOME_NETWORK" has 12 characters, so the length byte is 0C; 17 FF bytes bring the block to 1
    // + 12 + 17 = 30 bytes.
    EXPECT_EQ(textBlock(QStringLiteral("HOME_NETWORK")),
              hex("0C 48 4F 4D 45 5F 4E 45 54 57 4F 52 4B") + ff(17));
    // An empty name still takes the whole 30 bytes: a zero length byte and 29 bytes of FF.
    EXPECT_EQ(textBlock(QString()), hex("00") + ff(29));
    const QString longName = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678");
    ASSERT_EQ(longName.size(), 35);
    // Names longer than 29 characters are cut: 35 characters give the length byte 1D (29) and the
    // first 29 characters, with no padding left.
    EXPECT_EQ(textBlock(longName), hex("1D") + longName.left(29).toLatin1());
    // Each character travels as the low byte of its code: é is E9, € (20AC) is AC.
    EXPECT_EQ(textBlock(QStringLiteral("é€")), hex("02 E9 AC") + ff(27));
}

TEST(NetworkFrames, addressesParseAsFourNumbersUpTo255)
{
    // Leading zeros are accepted. An empty part, a fifth or missing part, a sign, a space, a
    // letter, or any value over 255 makes the whole address invalid.
    const std::pair<const char *, std::optional<Ipv4>> cases[] = {
        {"192.168.1.111", Ipv4{0xC0, 0xA8, 0x01, 0x6F}},
        {"0.0.0.0", Ipv4{0, 0, 0, 0}},
        {"255.255.255.0", Ipv4{255, 255, 255, 0}},
        {"010.001.002.003", Ipv4{10, 1, 2, 3}},
        {"256.1.1.1", {}},
        {"1.2.3", {}},
        {"1.2.3.4.5", {}},
        {"1..2.3", {}},
        {"1.2.3.", {}},
        {" 1.2.3.4", {}},
        {"1.2.3.-4", {}},
        {"a.b.c.d", {}},
        {"1000.2.3.4", {}},
        {"", {}},
    };
    for (const auto &[text, address] : cases)
        EXPECT_EQ(parseIpv4(QString::fromLatin1(text)), address) << text;
}

ControllerNetwork settings(ActivePort port)
{
    ControllerNetwork network;
    // Each triple is address, mask, gateway; the wired and WiFi values differ so each frame shows
    // which one it carries.
    network.wired = {{192, 168, 1, 111}, {255, 255, 255, 0}, {192, 168, 1, 1}};
    network.wifi = {{10, 0, 0, 112}, {255, 255, 0, 0}, {10, 0, 0, 1}};
    network.ssid = QStringLiteral("REEF");
    network.key = QString();
    network.activePort = port;
    return network;
}

TEST(NetworkFrames, fourFramesInRegisterOrder_byteForByte)
{
    const std::vector<NetworkFrame> frames = networkFrames(settings(ActivePort::UtpSocket));

    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(
        frames[0].bytes,
        withCrc(("03 10 07 66 00 0F 04 52 45 45 46" + QByteArray(" FF").repeated(25)).constData()));
    EXPECT_EQ(frames[1].bytes,
              withCrc(("03 10 07 76 00 0F 00" + QByteArray(" FF").repeated(29)).constData()));
    EXPECT_EQ(frames[2].bytes,
              withCrc("03 10 07 86 00 08 0A 00 00 70 FF FF 00 00 0A 00 00 01 00 00 00 00"));
    EXPECT_EQ(frames[3].bytes,
              withCrc("03 10 07 9E 00 08 C0 A8 01 6F FF FF FF 00 C0 A8 01 01 00 00 00 00"));
    const std::vector<qsizetype> lengths = {frames[0].bytes.size(), frames[1].bytes.size(),
                                            frames[2].bytes.size(), frames[3].bytes.size()};
    EXPECT_EQ(lengths, (std::vector<qsizetype>{38, 38, 24, 24}));
    EXPECT_TRUE(frames[0].echoed && frames[1].echoed);
    EXPECT_FALSE(frames[2].echoed || frames[3].echoed);
}

TEST(NetworkFrames, activePortByte_endsTheWiredFrame)
{
    const std::pair<ActivePort, char> choices[] = {
        {ActivePort::UtpSocket, 0}, {ActivePort::WifiPort, 1}, {ActivePort::UsbPort, 1}};
    for (const auto &[port, byte] : choices) {
        const QByteArray wired = networkFrames(settings(port))[3].bytes;
        // Byte 21 is the last data byte of the wired frame (6 header + 16 data), just before the
        // two CRC bytes. The CRC check proves the port byte is covered by it.
        EXPECT_EQ(wired[21], byte) << int(port);
        EXPECT_TRUE(modbus::checkCrc(wired));
    }
}

} // namespace
