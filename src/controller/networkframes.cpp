/*
 * Turns the controller's network settings into four Modbus write-multiple requests to the
 * controller slave. parseIpv4 checks dotted text. textBlock and addressBlock lay out the 30-byte
 * text payloads and the 16-byte address payloads. networkFrames puts them into frames in the order
 * the header gives.
 */
#include "networkframes.h"

#include "modbus.h"

#include <QStringList>

namespace network {

namespace {

// One byte goes to the length, so 29 characters plus it fill the 30-byte block.
constexpr int LongestText = 29;
constexpr int TextBlockLength = 30;
// Eight 16-bit registers carry the 16 bytes addressBlock returns: 12 address bytes, three zeros
// and the last byte.
constexpr std::uint8_t AddressBlockRegisters = 8;

QByteArray writeFrame(std::uint16_t reg, std::uint8_t count, const QByteArray &block)
{
    return modbus::writeMultipleRequest(modbus::ControllerSlave, reg, count, block);
}

} // namespace

std::optional<Ipv4> parseIpv4(const QString &text)
{
    const QStringList parts = text.split(u'.');
    // "1.2.3" gives three parts and fails here; "1.2.3.4.5" gives five.
    if (parts.size() != 4)
        return std::nullopt;
    Ipv4 address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        const QString &part = parts[qsizetype(i)];
        // Each part must be one to three digits. An empty part, a sign or a space fails. "010"
        // passes as 10, and "256" passes the digit test but fails the range check.
        bool ok = part.size() >= 1 && part.size() <= 3;
        for (const QChar c : part)
            ok = ok && c >= u'0' && c <= u'9';
        const int value = ok ? part.toInt() : -1;
        if (value < 0 || value > 255)
            return std::nullopt;
        address[i] = std::uint8_t(value);
    }
    return address;
}

QByteArray textBlock(const QString &text)
{
    const QString kept = text.left(LongestText);
    // The length byte counts the characters kept after truncation: "abc" gives 0x03 0x61 0x62
    // 0x63, then 26 bytes of 0xFF.
    QByteArray block(1, char(kept.size()));
    for (const QChar c : kept)
        block.append(char(c.unicode() & 0xFF));
    // Pads with 0xFF up to 30 bytes. The block is at most 30 bytes already, so nothing is cut.
    return block.leftJustified(TextBlockLength, char(0xFF));
}

QByteArray addressBlock(const PortAddresses &addresses, std::uint8_t last)
{
    QByteArray block;
    for (const Ipv4 &address : {addresses.ip, addresses.subnetMask, addresses.gateway}) {
        for (const std::uint8_t byte : address)
            block.append(char(byte));
    }
    block.append(3, '\0');
    block.append(char(last));
    return block;
}

std::vector<NetworkFrame> networkFrames(const ControllerNetwork &settings)
{
    // UtpSocket sends 0 and both other choices send 1, so a USB choice reaches the controller as
    // the WiFi port.
    const std::uint8_t activePort = settings.activePort == ActivePort::UtpSocket ? 0 : 1;
    // Only the two text frames are marked echoed. The WiFi address block ends in 0, and the wired
    // one ends in the active port byte.
    return {
        {"WiFi name", writeFrame(1894, TextBlockRegisters, textBlock(settings.ssid)), true},
        {"WiFi key", writeFrame(1910, TextBlockRegisters, textBlock(settings.key)), true},
        {"WiFi addresses", writeFrame(1926, AddressBlockRegisters, addressBlock(settings.wifi, 0)),
         false},
        {"wired addresses",
         writeFrame(1950, AddressBlockRegisters, addressBlock(settings.wired, activePort)), false},
    };
}

} // namespace network
