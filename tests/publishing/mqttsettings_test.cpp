/*
 * Tests how MQTT settings are read from and written to a setup's ini file. Each test gets its own
 * temporary directory holding a single velm.conf. `writeFile` replaces that file's bytes, and
 * `readBack` opens a fresh `IniFile` and calls `readMqttSettings` with a setup name. The tests
 * cover the defaults, case-blind keys, port and prefix validation, and a setup id that the first
 * read stores in the file. They also check a write that touches only the changed keys, and a round
 * trip.
 */
#include "filesizelimit.h"
#include "inifile.h"
#include "mqttsettings.h"
#include "topiclayout.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

class MqttSettingsTest : public ::testing::Test
{
protected:
    // Every test uses the same file name in its own `QTemporaryDir`, which deletes the directory
    // and its files when the fixture is destroyed.
    QString path() const { return m_dir.filePath(QStringLiteral("velm.conf")); }

    void writeFile(const QByteArray &bytes) const
    {
        QFile file(path());
        // A fatal assertion in a void helper ends only the helper, but gtest still marks the test
        // as failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray fileBytes() const
    {
        QFile file(path());
        // An unreadable file yields a marker that matches no expected content, so a comparison
        // fails with a readable message instead of passing by accident.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    MqttSettings readBack(const QString &setupName) const
    {
        // A new `IniFile` per call makes each read see the file as it is on disk, including
        // anything an earlier read stored in it.
        IniFile file(path());
        return readMqttSettings(file, setupName);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(MqttSettingsTest, missingSection_publishesNothing_andTakesTheDefaults)
{
    // The file has another section but no MQTT one.
    writeFile("[AQUA]\nTYPE=1\n");
    const MqttSettings settings = readBack(QStringLiteral("reef"));
    // With no host there is nothing to connect to, yet port and prefix still get defaults. The
    // prefix is "corvalen/" followed by the setup name passed in, not one taken from the file.
    EXPECT_FALSE(settings.enabled());
    EXPECT_EQ(settings.port, 1883);
    EXPECT_EQ(settings.topicPrefix, QStringLiteral("corvalen/reef"));
    EXPECT_EQ(settings.setupName, QStringLiteral("reef"));
}

TEST_F(MqttSettingsTest, handWrittenSection_isRead_whateverTheCaseOfItsKeys)
{
    // The section name and the keys mix upper and lower case, and the keys hold inner blanks.
    // There are blanks around '=', CRLF line ends, and a quoted value holding ';' and a trailing
    // blank.
    writeFile("[mqtt]\r\n"
              "HOST = broker.lan\r\n"
              "port=8883\r\n"
              "user=tank\r\n"
              "Password=\"s3cret; with blanks \"\r\n"
              "ca FILE=/etc/ssl/home-ca.pem\r\n"
              "Topic Prefix=home/fish\r\n");
    const MqttSettings settings = readBack(QStringLiteral("reef"));
    EXPECT_TRUE(settings.enabled());
    EXPECT_EQ(settings.host, QStringLiteral("broker.lan"));
    EXPECT_EQ(settings.port, 8883);
    EXPECT_EQ(settings.user, QStringLiteral("tank"));
    // The quotes are removed, but the ';' inside them does not end the value and the trailing
    // blank inside them is kept.
    EXPECT_EQ(settings.password, QStringLiteral("s3cret; with blanks "));
    EXPECT_EQ(settings.caFile, QStringLiteral("/etc/ssl/home-ca.pem"));
    EXPECT_EQ(settings.topicPrefix, QStringLiteral("home/fish"));
    // Host and port are joined with a colon, for example broker.lan and 8883 give
    // "broker.lan:8883".
    EXPECT_EQ(settings.brokerAddress(), QStringLiteral("broker.lan:8883"));
}

TEST_F(MqttSettingsTest, portOrPrefixThatCannotWork_isAProblemNamingIt)
{
    const struct
    {
        QByteArray lines;
        const char *problem;
    } cases[] = {
        {"Port=0", "The port \"0\" is not a number from 1 to 65535."},
        {"Port=65536", "The port \"65536\" is not a number from 1 to 65535."},
        {"Port=mqtt", "The port \"mqtt\" is not a number from 1 to 65535."},
        {"Port=8883", ""},
        {"Topic prefix=tanks/+/reef", "The topic prefix \"tanks/+/reef\" holds '+'"},
        {"Topic prefix=$SYS/reef", "starts with '$'"},
    };
    for (const auto &c : cases) {
        // Each case rewrites the whole file with a host set, so only the line under test can cause
        // a problem.
        writeFile("[MQTT]\nHost=b\n" + c.lines + "\n");
        const MqttSettings settings = readBack(QStringLiteral("reef"));
        // An empty expected text means the case must read without any problem. Otherwise the
        // problem only has to contain that text.
        if (*c.problem == 0)
            EXPECT_TRUE(settings.problem.isEmpty()) << settings.problem.toStdString();
        else
            EXPECT_TRUE(settings.problem.contains(QString::fromUtf8(c.problem)))
                << c.lines.constData() << ": " << settings.problem.toStdString();
    }
}

// What a setup is known by at the broker is fixed at its first use: neither the machine's name
// nor the folder's changes it after, and a copy of the file keeps it.
TEST_F(MqttSettingsTest, firstUseWithABroker_storesTheSetupIdAndThePrefix)
{
    writeFile("[MQTT]\nHost=broker.lan\n");
    // The first read with a host generates an id and writes it, together with the prefix, into the
    // file.
    const MqttSettings first = readBack(QStringLiteral("tankpc"));
    EXPECT_TRUE(first.problem.isEmpty()) << first.problem.toStdString();
    // The id must be exactly 12 lowercase hex digits.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{12}$")).match(first.setupId).hasMatch())
        << first.setupId.toStdString();
    EXPECT_EQ(first.topicPrefix, QStringLiteral("corvalen/tankpc"));
    EXPECT_TRUE(fileBytes().contains("Setup id=" + first.setupId.toLatin1()));

    // A later read under another setup name keeps both the stored id and the stored prefix built
    // from the first name.
    const MqttSettings elsewhere = readBack(QStringLiteral("reef"));
    EXPECT_EQ(elsewhere.setupId, first.setupId);
    EXPECT_EQ(elsewhere.topicPrefix, QStringLiteral("corvalen/tankpc"));

    // Without a broker nothing is stored.
    writeFile("[AQUA]\nTYPE=1\n");
    EXPECT_TRUE(readBack(QStringLiteral("reef")).setupId.isEmpty());
    // The file bytes are unchanged, so a read without a host writes nothing.
    EXPECT_EQ(fileBytes(), "[AQUA]\nTYPE=1\n");
    // Another file gets an id of its own.
    writeFile("[MQTT]\nHost=broker.lan\n");
    // The same path and setup name get a new id after the file is rewritten, so the id does not
    // come from either of them.
    EXPECT_NE(readBack(QStringLiteral("tankpc")).setupId, first.setupId);
}

TEST_F(MqttSettingsTest, idThatCannotBeStored_isAProblemNamingTheFile)
{
    const QByteArray before = "[MQTT]\nHost=broker.lan\n";
    writeFile(before);
    MqttSettings settings;
    {
        // A full disk: the file cannot grow by the id's line.
        const FileSizeLimit full(std::size_t(before.size()));
        ASSERT_TRUE(full.active());
        settings = readBack(QStringLiteral("reef"));
    }
    // When storing fails, the id stays empty and the problem names the file, which is left exactly
    // as it was.
    EXPECT_TRUE(settings.setupId.isEmpty());
    EXPECT_TRUE(settings.problem.startsWith(QStringLiteral("the setup id could not be stored: ")))
        << settings.problem.toStdString();
    EXPECT_TRUE(settings.problem.contains(path())) << settings.problem.toStdString();
    EXPECT_EQ(fileBytes(), before);
}

TEST(MqttSettingsValidation, topicPrefix_refusesWhatNoTopicMayHold)
{
    // The prefix plus the longest suffix the layout appends must fit in MQTT's 65535-byte topic
    // limit. So this prefix is the longest one allowed, and one more 'a' makes it too long.
    const QString longest(65535 - TopicLayout::LongestSuffixBytes, u'a');
    const struct
    {
        QString prefix;
        const char *problem;
    } cases[] = {
        {QStringLiteral("corvalen/reef"), ""},
        {QStringLiteral("home/Küche"), ""},
        {QStringLiteral("tanks/#"), "holds '#'"},
        {QStringLiteral("tanks/+"), "holds '+'"},
        {QStringLiteral("tank") + QChar(0), "NUL"},
        {QStringLiteral("$SYS"), "starts with '$'"},
        {longest, ""},
        {longest + u'a', "more than the 65535 bytes"},
        // Two bytes of UTF-8 each.
        {QString(longest.size() / 2 + 1, u'ü'), "more than the 65535 bytes"},
    };
    for (const auto &c : cases) {
        // Length is counted in UTF-8 bytes, not characters. If `longest` has L characters, then
        // L/2+1 'ü' take L+1 or L+2 bytes, one or two over the limit.
        const QString problem = topicPrefixProblem(c.prefix);
        if (*c.problem == 0)
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem)))
                << c.prefix.left(20).toStdString() << ": " << problem.toStdString();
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
    // The host line has blanks around its value. The write must leave that line untouched because
    // the host is unchanged.
    const QByteArray before = "[AQUA]\nTYPE=1\n\n[MQTT]\nHost = broker.lan \n";
    writeFile(before);
    // Group and others can read the file before the write. The write must take those bits away,
    // because the file now holds a password.
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);
    IniFile file(path());
    MqttSettings settings = readMqttSettings(file, QStringLiteral("reef"));
    settings.user = QStringLiteral("tank");
    settings.password = QStringLiteral("s3cret");

    // `writeMqttSettings` returns false on failure, and the reason can then be read from
    // `errorString()`.
    ASSERT_TRUE(writeMqttSettings(file, settings)) << file.errorString().toStdString();
    // The host is as it was read, so its line keeps its blanks; the port keeps its default
    // unwritten. The setup id and the prefix were stored when the section was first read.
    EXPECT_EQ(fileBytes().toStdString(),
              (before + "Setup id=" + settings.setupId.toLatin1() +
               "\nTopic prefix=corvalen/reef\nUser=tank\nPassword=s3cret\n")
                  .toStdString());
    // The user bits are masked out. Qt reports them for the current user, so only the owner, group
    // and other bits are compared.
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(path()) & ~userBits,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Reading the file back gives settings equal to those written, setup id included.
    EXPECT_EQ(readBack(QStringLiteral("reef")), settings);
}

TEST_F(MqttSettingsTest, writtenSettings_readBackTheSame)
{
    MqttSettings settings;
    settings.host = QStringLiteral("192.168.1.20");
    settings.port = 8883;
    settings.user = QStringLiteral("tank");
    // Leading and trailing blanks and inner quotes must survive the quoting on write.
    settings.password = QStringLiteral(" blanks and \"quotes\" ");
    settings.caFile = QStringLiteral("/home/me/ca.pem");
    settings.topicPrefix = QStringLiteral("aquaria/reef");
    // With an id already set, the read keeps it instead of generating a new one.
    settings.setupId = QStringLiteral("0123456789ab");
    settings.setupName = QStringLiteral("reef");
    IniFile file(path());
    ASSERT_TRUE(writeMqttSettings(file, settings)) << file.errorString().toStdString();
    EXPECT_EQ(readBack(QStringLiteral("reef")), settings);
}
