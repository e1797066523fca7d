/*
 * Tests readStartupSettings, which fills SettingsGlobals from an IniFile; lowByte; and where the
 * settings file lives. The helpers flatten every text field, each output name as "Output N", into
 * ordered name–value pairs, so a mismatch names its field. With no file, every field takes its
 * default even over earlier values. A written file shows which section and key feed each field,
 * how bad numbers fall back, and that commas, semicolons and backslashes come through as written.
 * The path tests cover the use of XDG_CONFIG_HOME and the joining of folder and file name.
 */
#include "environmentscope.h"
#include "inifile.h"
#include "settingsglobals.h"
#include "settingspath.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

// The order of pairs is the order expectTextFields compares in. Output numbers count from 1, so
// "Output 1" is OutputNames[0].
std::vector<std::pair<QString, QString>> textFields(const SettingsGlobals &globals)
{
    std::vector<std::pair<QString, QString>> fields = {
        {QStringLiteral("MeterPortName"), globals.MeterPortName},
        {QStringLiteral("ControllerPortName"), globals.ControllerPortName},
        {QStringLiteral("WiredHostIP"), globals.WiredHostIP},
        {QStringLiteral("WiredSubnetMask"), globals.WiredSubnetMask},
        {QStringLiteral("WiredGateway"), globals.WiredGateway},
        {QStringLiteral("WifiHostIP"), globals.WifiHostIP},
        {QStringLiteral("WifiSubnetMask"), globals.WifiSubnetMask},
        {QStringLiteral("WifiGateway"), globals.WifiGateway},
        {QStringLiteral("WifiSSID"), globals.WifiSSID},
        {QStringLiteral("WifiKey"), globals.WifiKey},
        {QStringLiteral("LanguageName"), globals.LanguageName},
        {QStringLiteral("DeviceLanguageName"), globals.DeviceLanguageName},
    };
    for (std::size_t i = 0; i < globals.OutputNames.size(); ++i)
        fields.emplace_back(QStringLiteral("Output %1").arg(i + 1), globals.OutputNames[i]);
    return fields;
}

void expectTextFields(const SettingsGlobals &globals,
                      const std::vector<std::pair<QString, QString>> &expected)
{
    const auto actual = textFields(globals);
    // A fatal size check stops before the loop indexes past the end of `expected` when the output
    // count changes.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first);
        EXPECT_EQ(actual[i].second, expected[i].second) << actual[i].first.toStdString();
    }
}

// Puts 9 and "stale" where no default has them, so a read that skips a field shows as a leftover
// value instead of passing on a default-constructed object.
SettingsGlobals scribbledGlobals()
{
    SettingsGlobals globals;
    globals.AquariumType = 9;
    globals.ActiveNetworkPort = 9;
    globals.LanguageID = 9;
    globals.DeviceLanguageID = 9;
    // Pointers to members let one loop write the same text into three string fields.
    for (const auto field : {&SettingsGlobals::MeterPortName, &SettingsGlobals::WifiKey,
                             &SettingsGlobals::DeviceLanguageName})
        globals.*field = QStringLiteral("stale");
    globals.OutputNames.fill(QStringLiteral("stale"));
    return globals;
}

} // namespace

TEST(SettingsGlobals, noSettingsFile_givesEveryDefault_evenOverStaleValues)
{
    // The temporary folder starts empty, so the IniFile names a file that does not exist.
    QTemporaryDir dir;
    const IniFile ini(dir.filePath(QStringLiteral("velm.conf")));
    SettingsGlobals globals = scribbledGlobals();
    readStartupSettings(ini, globals);

    // Every numeric field falls back as well: both numeric fields to 0 and both language IDs to 2.
    EXPECT_EQ(globals.AquariumType, 0);
    EXPECT_EQ(globals.ActiveNetworkPort, 0);
    EXPECT_EQ(globals.LanguageID, 2);
    EXPECT_EQ(globals.DeviceLanguageID, 2);
#ifdef Q_OS_WIN
    const QString meterPort = QStringLiteral("COM1"), controllerPort = QStringLiteral("COM2");
#else
    const QString meterPort = QStringLiteral("/dev/ttyUSB0");
    const QString controllerPort = QStringLiteral("/dev/ttyUSB1");
#endif
    // Since the size is asserted equal, this list also fixes OutputNames at 14 entries.
    expectTextFields(globals, {
                                  {"MeterPortName", meterPort},
                                  {"ControllerPortName", controllerPort},
                                  {"WiredHostIP", "192.168.1.111"},
                                  {"WiredSubnetMask", "255.255.255.0"},
                                  {"WiredGateway", "192.168.1.1"},
                                  {"WifiHostIP", "192.168.1.112"},
                                  {"WifiSubnetMask", "255.255.255.0"},
                                  {"WifiGateway", "192.168.1.1"},
                                  {"WifiSSID", "HOME_NETWORK"},
                                  {"WifiKey", "5081726394"},
                                  {"LanguageName", "UK"},
                                  {"DeviceLanguageName", "UK"},
                                  {"Output 1", "Lighting 1"},
                                  {"Output 2", "Lighting 2"},
                                  {"Output 3", "Cooling"},
                                  {"Output 4", "Water filling"},
                                  {"Output 5", "UV/Ozone"},
                                  {"Output 6", "Reactor/CO2"},
                                  {"Output 7", "Lighting 3"},
                                  {"Output 8", "Lighting 4"},
                                  {"Output 9", "Lighting 5"},
                                  {"Output 10", "Lighting 6"},
                                  {"Output 11", "Pump 1"},
                                  {"Output 12", "Pump 2"},
                                  {"Output 13", "Pump 3"},
                                  {"Output 14", "Pump 4"},
                              });
}

TEST(SettingsGlobals, settingsFile_valuesAreReadFromTheirSectionsAndKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velm.conf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file uses CRLF line ends. "COM" appears under both the meter's and the controller's
        // section, each feeding its own port. Output 9 is named in both sections and ends with the
        // controller's value, and the empty Output 3 replaces its default with empty text rather
        // than falling back.
        file.write("[AQUA]\r\nTYPE=2\r\n"
                   "[VELM]\r\nCOM=/dev/ttyACM3\r\nOutput 1 Name=Moon light\r\n"
                   "Output 3 Name=\r\nOutput 9 Name=not the meter's\r\n"
                   "[DOVIK]\r\nCOM=COM7\r\nOutput 9 Name=Heater\r\nOutput 14 Name=Skimmer\r\n"
                   "[SETTINGS]\r\n"
                   "DOVIK Host IP=10.0.0.5\r\nDOVIK Host Subnet Mask=255.255.0.0\r\n"
                   "DOVIK Host Gateway=10.0.0.1\r\nDOVIK WiFi Host IP=10.0.0.6\r\n"
                   "DOVIK WiFi Host Subnet Mask=255.0.0.0\r\nDOVIK WiFi Host Gateway=10.0.0.2\r\n"
                   "DOVIK WiFi SSID=Reef, upstairs\r\nDOVIK WiFi Key=k;e\\y\r\n"
                   "DOVIK Active Network port=258\r\nLanguage ID=-1\r\nLanguage Name=DE\r\n"
                   "DOVIK device language ID=two\r\nDOVIK device language Name=FR\r\n");
    }
    SettingsGlobals globals;
    readStartupSettings(IniFile(path), globals);

    EXPECT_EQ(globals.AquariumType, 2);
    // Traced through lowByte: 258 keeps its low eight bits, 258 - 256 = 2.
    EXPECT_EQ(globals.ActiveNetworkPort, 2);
    // -1 keeps all eight low bits set, which gives 255.
    EXPECT_EQ(globals.LanguageID, 255);
    // "two" is not a number, so the field keeps the default 2 seen in the no-file test.
    EXPECT_EQ(globals.DeviceLanguageID, 2);
    // The SSID's comma and the key's semicolon and backslash come through as written, not as
    // separators or escapes.
    expectTextFields(globals, {
                                  {"MeterPortName", "/dev/ttyACM3"},
                                  {"ControllerPortName", "COM7"},
                                  {"WiredHostIP", "10.0.0.5"},
                                  {"WiredSubnetMask", "255.255.0.0"},
                                  {"WiredGateway", "10.0.0.1"},
                                  {"WifiHostIP", "10.0.0.6"},
                                  {"WifiSubnetMask", "255.0.0.0"},
                                  {"WifiGateway", "10.0.0.2"},
                                  {"WifiSSID", "Reef, upstairs"},
                                  {"WifiKey", "k;e\\y"},
                                  {"LanguageName", "DE"},
                                  {"DeviceLanguageName", "FR"},
                                  {"Output 1", "Moon light"},
                                  {"Output 2", "Lighting 2"},
                                  {"Output 3", ""},
                                  {"Output 4", "Water filling"},
                                  {"Output 5", "UV/Ozone"},
                                  {"Output 6", "Reactor/CO2"},
                                  {"Output 7", "Lighting 3"},
                                  {"Output 8", "Lighting 4"},
                                  {"Output 9", "Heater"},
                                  {"Output 10", "Lighting 6"},
                                  {"Output 11", "Pump 1"},
                                  {"Output 12", "Pump 2"},
                                  {"Output 13", "Pump 3"},
                                  {"Output 14", "Skimmer"},
                              });
}

TEST(SettingsGlobals, lowByte_keepsLowEightBits)
{
    // Matches value & 0xFF in two's complement: 256 gives 0, -1 gives 255, -256 gives 0.
    const std::pair<int, int> cases[] = {{0, 0},   {7, 7},    {255, 255}, {256, 0},
                                         {258, 2}, {-1, 255}, {-256, 0}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(lowByte(value), expected) << value;
}

#ifndef Q_OS_WIN
// EnvironmentScope sets or unsets the variable for one loop pass and restores it afterwards. Only
// an absolute path is taken; relative, empty or unset values fall back to .config in the home
// folder.
TEST(SettingsPath, xdgConfigHome_isUsedOnlyWhenAbsolute)
{
    const QString homeConfig = QDir::homePath() + QStringLiteral("/.config");
    const std::pair<std::optional<QByteArray>, QString> cases[] = {
        {QByteArray("/srv/alice/conf"), QStringLiteral("/srv/alice/conf")},
        {QByteArray("relative/conf"), homeConfig},
        {QByteArray(""), homeConfig},
        {std::nullopt, homeConfig},
    };
    for (const auto &[variable, expected] : cases) {
        const EnvironmentScope configHome("XDG_CONFIG_HOME", variable);
        // A missing variable is printed as "unset" so the failing case can be told apart from the
        // empty one.
        EXPECT_EQ(settingsFolder(), expected) << (variable ? variable->constData() : "unset");
    }
}
#endif

TEST(SettingsPathFile, fileNameIsAppendedToFolder)
{
    EXPECT_EQ(settingsFilePath(QStringLiteral("/home/a/.config")),
              QStringLiteral("/home/a/.config/velm.conf"));
    // The file name is joined with "/" even to an empty folder, so nothing is stripped or checked.
    EXPECT_EQ(settingsFilePath(QString()), QStringLiteral("/velm.conf"));
}
