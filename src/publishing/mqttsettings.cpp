#include "mqttsettings.h"

#include "inifile.h"

#include <QRegularExpression>

namespace {

const QString Section = QStringLiteral("MQTT");
const QString HostKey = QStringLiteral("Host");
const QString PortKey = QStringLiteral("Port");
const QString UserKey = QStringLiteral("User");
const QString PasswordKey = QStringLiteral("Password");
const QString CaFileKey = QStringLiteral("CA file");
const QString TopicPrefixKey = QStringLiteral("Topic prefix");

std::uint16_t portOrDefault(int port)
{
    return port > 0 && port <= 65535 ? std::uint16_t(port) : MqttSettings::DefaultPort;
}

} // namespace

QString MqttSettings::brokerAddress() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

QString defaultTopicPrefix(const QString &setupName)
{
    // '+' and '#' are wildcards, '/' would add a level, and blanks trip up hand-typed
    // subscriptions.
    static const QRegularExpression unwanted(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = setupName;
    return QStringLiteral("corvalen/") + name.replace(unwanted, QStringLiteral("_"));
}

QString topicPrefixOrDefault(const QString &written, const QString &setupName)
{
    const QString prefix = written.trimmed();
    return prefix.isEmpty() ? defaultTopicPrefix(setupName) : prefix;
}

MqttSettings readMqttSettings(const IniFile &file, const QString &setupName)
{
    MqttSettings settings;
    settings.host = file.readString(Section, HostKey, QString());
    settings.port = portOrDefault(file.readInteger(Section, PortKey, MqttSettings::DefaultPort));
    settings.user = file.readString(Section, UserKey, QString());
    settings.password = file.readString(Section, PasswordKey, QString());
    settings.caFile = file.readString(Section, CaFileKey, QString());
    settings.topicPrefix =
        topicPrefixOrDefault(file.readString(Section, TopicPrefixKey, QString()), setupName);
    settings.setupName = setupName;
    return settings;
}

bool writeMqttSettings(IniFile &file, const MqttSettings &settings)
{
    const MqttSettings stored = readMqttSettings(file, settings.setupName);
    const struct
    {
        const QString &key;
        QString now;
        QString wanted;
    } keys[] = {
        {HostKey, stored.host, settings.host},
        {PortKey, QString::number(stored.port), QString::number(settings.port)},
        {UserKey, stored.user, settings.user},
        {PasswordKey, stored.password, settings.password},
        {CaFileKey, stored.caFile, settings.caFile},
        {TopicPrefixKey, stored.topicPrefix, settings.topicPrefix},
    };
    for (const auto &key : keys) {
        if (key.now != key.wanted && !file.writeString(Section, key.key, key.wanted))
            return false;
    }
    return true;
}
