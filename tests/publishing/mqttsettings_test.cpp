#include "inifile.h"
#include "mqttsettings.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace {

class MqttSettingsTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("velm.conf")); }

    void writeFile(const QByteArray &bytes) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(MqttSettingsTest, missingSection_publishesNothing_andTakesTheDefaults)
{
    writeFile("[AQUA]\nTYPE=1\n");
    const MqttSettings settings = readMqttSettings(IniFile(path()), QStringLiteral("reef"));
    EXPECT_FALSE(settings.enabled());
    EXPECT_EQ(settings.port, 1883);
    EXPECT_EQ(settings.topicPrefix, QStringLiteral("corvalen/reef"));
    EXPECT_EQ(settings.setupName, QStringLiteral("reef"));
}

TEST_F(MqttSettingsTest, handWrittenSection_isRead_whateverTheCaseOfItsKeys)
{
    writeFile("[mqtt]\r\n"
              "HOST = broker.lan\r\n"
              "port=8883\r\n"
              "user=tank\r\n"
              "Password=\"s3cret; with blanks \"\r\n"
              "ca FILE=/etc/ssl/home-ca.pem\r\n"
              "Topic Prefix=home/fish\r\n");
    const MqttSettings settings = readMqttSettings(IniFile(path()), QStringLiteral("reef"));
    EXPECT_TRUE(settings.enabled());
    EXPECT_EQ(settings.host, QStringLiteral("broker.lan"));
    EXPECT_EQ(settings.port, 8883);
    EXPECT_EQ(settings.user, QStringLiteral("tank"));
    EXPECT_EQ(settings.password, QStringLiteral("s3cret; with blanks "));
    EXPECT_EQ(settings.caFile, QStringLiteral("/etc/ssl/home-ca.pem"));
    EXPECT_EQ(settings.topicPrefix, QStringLiteral("home/fish"));
    EXPECT_EQ(settings.brokerAddress(), QStringLiteral("broker.lan:8883"));
}

TEST_F(MqttSettingsTest, portOutOfRange_takesTheDefault)
{
    for (const QByteArray port : {"0", "65536", "-1", "mqtt"}) {
        writeFile("[MQTT]\nHost=b\nPort=" + port + "\n");
        EXPECT_EQ(readMqttSettings(IniFile(path()), QString()).port, 1883) << port.constData();
    }
}

TEST_F(MqttSettingsTest, defaultPrefix_keepsOnlyCharactersATopicTakesSafely)
{
    const struct
    {
        const char *setupName;
        const char *prefix;
    } cases[] = {
        {"reef", "corvalen/reef"},       {"Living room 2", "corvalen/Living_room_2"},
        {"a+b#c/d", "corvalen/a_b_c_d"}, {".config", "corvalen/.config"},
        {"Küche", "corvalen/K_che"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(defaultTopicPrefix(QString::fromUtf8(c.setupName)).toStdString(), c.prefix);
}

TEST_F(MqttSettingsTest, write_changesOnlyTheKeysThatDiffer_andKeepsTheFileOwnerOnly)
{
    const QByteArray before = "[AQUA]\nTYPE=1\n\n[MQTT]\nHost = broker.lan \n";
    writeFile(before);
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);
    IniFile file(path());
    MqttSettings settings = readMqttSettings(file, QStringLiteral("reef"));
    settings.user = QStringLiteral("tank");
    settings.password = QStringLiteral("s3cret");

    ASSERT_TRUE(writeMqttSettings(file, settings)) << file.errorString().toStdString();
    // The host is as it was read, so its line keeps its blanks; port and
    // prefix keep their defaults unwritten, so the prefix still follows the folder's name.
    EXPECT_EQ(fileBytes().toStdString(), (before + "User=tank\nPassword=s3cret\n").toStdString());
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(path()) & ~userBits,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readMqttSettings(IniFile(path()), QStringLiteral("reef")), settings);
}

TEST_F(MqttSettingsTest, writtenSettings_readBackTheSame)
{
    MqttSettings settings;
    settings.host = QStringLiteral("192.168.1.20");
    settings.port = 8883;
    settings.user = QStringLiteral("tank");
    settings.password = QStringLiteral(" blanks and \"quotes\" ");
    settings.caFile = QStringLiteral("/home/me/ca.pem");
    settings.topicPrefix = QStringLiteral("aquaria/reef");
    settings.setupName = QStringLiteral("reef");
    IniFile file(path());
    ASSERT_TRUE(writeMqttSettings(file, settings)) << file.errorString().toStdString();
    EXPECT_EQ(readMqttSettings(IniFile(path()), QStringLiteral("reef")), settings);
}
