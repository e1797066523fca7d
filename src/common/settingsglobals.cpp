/*
 * Maps output numbers to the INI sections and keys that hold their names, and reads the startup
 * settings from an IniFile into a SettingsGlobals. It also picks which stored host address to use
 * for the controller. Every read falls back to the value a default-constructed SettingsGlobals
 * holds, and byte settings pass through lowByte before they are stored.
 */
#include "settingsglobals.h"

#include "inifile.h"

QLatin1StringView settingskeys::outputNameSection(int output)
{
    // Outputs 1 to MeterOutputCount are named in the meter section, and all higher numbers in the
    // controller section.
    return output <= SettingsGlobals::MeterOutputCount ? MeterSection : ControllerSection;
}

QString settingskeys::outputNameKey(int output)
{
    return QStringLiteral("Output %1 Name").arg(output);
}

std::uint8_t readByteSetting(const IniFile &ini, const QString &section, const QString &key,
                             std::uint8_t defaultValue)
{
    return lowByte(ini.readInteger(section, key, defaultValue));
}

QString chosenControllerHost(const SettingsGlobals &globals, const QString &current)
{
    // Port 0 picks the wired address and ports 1 and 2 the wifi one; any other value keeps the
    // host already in use.
    switch (globals.ActiveNetworkPort) {
    case 0:
        return globals.WiredHostIP;
    case 1:
    case 2:
        return globals.WifiHostIP;
    default:
        return current;
    }
}

std::uint8_t readAquariumType(const IniFile &ini)
{
    return readByteSetting(ini, settingskeys::AquaSection, settingskeys::AquariumType,
                           SettingsGlobals{}.AquariumType);
}

void readStartupSettings(const IniFile &ini, SettingsGlobals &globals)
{
    using namespace settingskeys;
    // Defaults come from a fresh SettingsGlobals, so a missing key leaves its field at its initial
    // value.
    const SettingsGlobals defaults;
    // Each helper reads one field through a pointer to member, with the same field of the defaults
    // as its fallback.
    const auto readText = [&](QLatin1StringView section, QLatin1StringView key,
                              QString SettingsGlobals::*field) {
        globals.*field = ini.readString(section, key, defaults.*field);
    };
    const auto readByte = [&](QLatin1StringView section, QLatin1StringView key,
                              std::uint8_t SettingsGlobals::*field) {
        globals.*field = readByteSetting(ini, section, key, defaults.*field);
    };
    const auto readOutputNames = [&](int first, int last) {
        for (int output = first; output <= last; ++output) {
            // Output numbers start at 1 and OutputNames at 0, so output 1 fills index 0.
            const std::size_t index = std::size_t(output - 1);
            globals.OutputNames[index] = ini.readString(
                outputNameSection(output), outputNameKey(output), defaults.OutputNames[index]);
        }
    };

    globals.AquariumType = readAquariumType(ini);
    readText(MeterSection, PortName, &SettingsGlobals::MeterPortName);
    readText(ControllerSection, PortName, &SettingsGlobals::ControllerPortName);
    readOutputNames(1, SettingsGlobals::MeterOutputCount);
    readText(SettingsSection, WiredHostIP, &SettingsGlobals::WiredHostIP);
    readText(SettingsSection, WiredSubnetMask, &SettingsGlobals::WiredSubnetMask);
    readText(SettingsSection, WiredGateway, &SettingsGlobals::WiredGateway);
    readText(SettingsSection, WifiHostIP, &SettingsGlobals::WifiHostIP);
    readText(SettingsSection, WifiSubnetMask, &SettingsGlobals::WifiSubnetMask);
    readText(SettingsSection, WifiGateway, &SettingsGlobals::WifiGateway);
    readText(SettingsSection, WifiSSID, &SettingsGlobals::WifiSSID);
    readText(SettingsSection, WifiKey, &SettingsGlobals::WifiKey);
    readByte(SettingsSection, ActiveNetworkPort, &SettingsGlobals::ActiveNetworkPort);
    readByte(SettingsSection, LanguageID, &SettingsGlobals::LanguageID);
    readText(SettingsSection, LanguageName, &SettingsGlobals::LanguageName);
    readByte(SettingsSection, DeviceLanguageID, &SettingsGlobals::DeviceLanguageID);
    readText(SettingsSection, DeviceLanguageName, &SettingsGlobals::DeviceLanguageName);
    // The outputs after the meter's are read last; outputNameSection places their names in the
    // controller section.
    readOutputNames(SettingsGlobals::MeterOutputCount + 1, SettingsGlobals::OutputCount);
}
