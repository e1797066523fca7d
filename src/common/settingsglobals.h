#pragma once

#include <QString>

#include <array>
#include <cstdint>

class IniFile;

// Sections and keys of the settings file that more than one window uses.
namespace settingskeys {

inline constexpr QLatin1StringView AquaSection{"AQUA"};
inline constexpr QLatin1StringView AquariumType{"TYPE"};

inline constexpr QLatin1StringView MeterSection{"VELM"};
inline constexpr QLatin1StringView ControllerSection{"DOVIK"};
inline constexpr QLatin1StringView PortName{"COM"};

inline constexpr QLatin1StringView SettingsSection{"SETTINGS"};
inline constexpr QLatin1StringView WiredHostIP{"DOVIK Host IP"};
inline constexpr QLatin1StringView WiredSubnetMask{"DOVIK Host Subnet Mask"};
inline constexpr QLatin1StringView WiredGateway{"DOVIK Host Gateway"};
inline constexpr QLatin1StringView WifiHostIP{"DOVIK WiFi Host IP"};
inline constexpr QLatin1StringView WifiSubnetMask{"DOVIK WiFi Host Subnet Mask"};
inline constexpr QLatin1StringView WifiGateway{"DOVIK WiFi Host Gateway"};
inline constexpr QLatin1StringView WifiSSID{"DOVIK WiFi SSID"};
inline constexpr QLatin1StringView WifiKey{"DOVIK WiFi Key"};
inline constexpr QLatin1StringView ActiveNetworkPort{"DOVIK Active Network port"};
inline constexpr QLatin1StringView LanguageID{"Language ID"};
inline constexpr QLatin1StringView LanguageName{"Language Name"};
inline constexpr QLatin1StringView DeviceLanguageID{"DOVIK device language ID"};
inline constexpr QLatin1StringView DeviceLanguageName{"DOVIK device language Name"};

// Outputs are numbered 1 to 14; 1 to 6 are the meter's, the rest the controller's.
QLatin1StringView outputNameSection(int output);
QString outputNameKey(int output);

} // namespace settingskeys

struct SettingsGlobals
{
    static constexpr int MeterOutputCount = 6;
    static constexpr int OutputCount = 14;

    std::uint8_t AquariumType = 0;
#ifdef Q_OS_WIN
    QString MeterPortName = QStringLiteral("COM1");
    QString ControllerPortName = QStringLiteral("COM2");
#else
    QString MeterPortName = QStringLiteral("/dev/ttyUSB0");
    QString ControllerPortName = QStringLiteral("/dev/ttyUSB1");
#endif
    // Index 0 holds output 1.
    std::array<QString, OutputCount> OutputNames = {
        QStringLiteral("Lighting 1"), QStringLiteral("Lighting 2"),
        QStringLiteral("Cooling"),    QStringLiteral("Water filling"),
        QStringLiteral("UV/Ozone"),   QStringLiteral("Reactor/CO2"),
        QStringLiteral("Lighting 3"), QStringLiteral("Lighting 4"),
        QStringLiteral("Lighting 5"), QStringLiteral("Lighting 6"),
        QStringLiteral("Pump 1"),     QStringLiteral("Pump 2"),
        QStringLiteral("Pump 3"),     QStringLiteral("Pump 4"),
    };
    QString WiredHostIP = QStringLiteral("192.168.1.111");
    QString WiredSubnetMask = QStringLiteral("255.255.255.0");
    QString WiredGateway = QStringLiteral("192.168.1.1");
    QString WifiHostIP = QStringLiteral("192.168.1.112");
    QString WifiSubnetMask = QStringLiteral("255.255.255.0");
    QString WifiGateway = QStringLiteral("192.168.1.1");
    QString WifiSSID = QStringLiteral("HOME_NETWORK");
    QString WifiKey = QStringLiteral("5081726394");
    std::uint8_t ActiveNetworkPort = 0;
    std::uint8_t LanguageID = 2;
    QString LanguageName = QStringLiteral("UK");
    std::uint8_t DeviceLanguageID = 2;
    QString DeviceLanguageName = QStringLiteral("UK");
};

// The controller's address that ActiveNetworkPort chooses: 0 the wired one, 1 and 2 the WiFi
// one. Any other port chooses none, and `current` stays.
QString chosenControllerHost(const SettingsGlobals &globals, const QString &current);

// Integer settings go into byte-sized globals by their low 8 bits: 258 becomes 2, -1 255.
constexpr std::uint8_t lowByte(int value)
{
    return static_cast<std::uint8_t>(value & 0xFF);
}

std::uint8_t readByteSetting(const IniFile &ini, const QString &section, const QString &key,
                             std::uint8_t defaultValue);

std::uint8_t readAquariumType(const IniFile &ini);

// Reads every start-up key; a missing key or an integer that does not parse gives the
// default of SettingsGlobals, whatever `globals` held before.
void readStartupSettings(const IniFile &ini, SettingsGlobals &globals);
