#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <QByteArray>
#include <QString>
#include <vector>

// The controller's network settings and the four frames that carry them.
namespace network {

using Ipv4 = std::array<std::uint8_t, 4>;

// Four dotted numbers 0 to 255, nothing else.
std::optional<Ipv4> parseIpv4(const QString &text);

struct PortAddresses
{
    Ipv4 ip{};
    Ipv4 subnetMask{};
    Ipv4 gateway{};
};

// The choices of "Active port"; the controller knows only the first two, and takes the USB
// choice as the WiFi port.
enum class ActivePort : std::uint8_t { UtpSocket = 0, WifiPort = 1, UsbPort = 2 };

struct ControllerNetwork
{
    PortAddresses wired;
    PortAddresses wifi;
    QString ssid;
    QString key;
    ActivePort activePort = ActivePort::UtpSocket;
};

// Length byte (at most 29), the low 8 bits of each character, 0xFF padding: 30 bytes.
QByteArray textBlock(const QString &text);
// The three addresses in dotted order, then three zero bytes and `last`: 16 bytes.
QByteArray addressBlock(const PortAddresses &addresses, std::uint8_t last);

struct NetworkFrame
{
    const char *name;
    QByteArray bytes;
    // The WiFi name and key are echoed; the address frames get no awaited reply.
    bool echoed;
};

inline constexpr std::uint8_t TextBlockRegisters = 0x0F;

// WiFi name, WiFi key, WiFi addresses, wired addresses with the active port: in this order.
std::vector<NetworkFrame> networkFrames(const ControllerNetwork &settings);

} // namespace network
