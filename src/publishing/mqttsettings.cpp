/*
 * Reads and writes the [MQTT] section of an IniFile and checks the values that would keep
 * publishing from working. readMqttSettings fills MqttSettings, leaving defaults for missing keys,
 * records at most one problem, port before prefix, and on the first enabled read stores a new
 * random setup id together with the effective topic prefix, so later changes of the setup name do
 * not move the topics. writeMqttSettings compares each key with what is stored and writes only the
 * differing ones, keeping any setup id already stored. The remaining helpers parse ports and judge
 * prefixes for the settings window as well.
 */
#include "mqttsettings.h"

#include "inifile.h"
#include "topiclayout.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString Section = QStringLiteral("MQTT");
const QString HostKey = QStringLiteral("Host");
const QString PortKey = QStringLiteral("Port");
const QString UserKey = QStringLiteral("User");
const QString PasswordKey = QStringLiteral("Password");
const QString CaFileKey = QStringLiteral("CA file");
const QString TopicPrefixKey = QStringLiteral("Topic prefix");
const QString SetupIdKey = QStringLiteral("Setup id");

// The longest topic MQTT carries, in bytes of UTF-8.
constexpr qsizetype LongestTopicBytes = 65535;

QString tr(const char *text)
{
    return QCoreApplication::translate("MqttSettings", text);
}

} // namespace

// E.g. host "mqtt" and port 8883 give "mqtt:8883".
QString MqttSettings::brokerAddress() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

QString defaultTopicPrefix(const QString &setupName)
{
    // '+' and '#' are wildcards, '/' would add a level, and blanks trip up hand-typed
    // subscriptions.
    static const QRegularExpression unwanted(QStringLiteral("[^A-Za-z0-9._-]"));
    // A copy, because replace() changes the string in place: "Hall 3/B" becomes
    // "corvalen/Hall_3_B".
    QString name = setupName;
    return QStringLiteral("corvalen/") + name.replace(unwanted, QStringLiteral("_"));
}

QString topicPrefixOrDefault(const QString &written, const QString &setupName)
{
    const QString prefix = written.trimmed();
    return prefix.isEmpty() ? defaultTopicPrefix(setupName) : prefix;
}

QString newSetupId()
{
    // Keeps the low 48 bits of a system random number, at most 12 hex digits, padded to exactly
    // 12: 0xabc gives "000000000abc".
    return QString::number(QRandomGenerator::system()->generate64() & 0xffff'ffff'ffffULL, 16)
        .rightJustified(12, u'0');
}

std::optional<std::uint16_t> portFromText(const QString &written)
{
    bool number = false;
    const int port = written.trimmed().toInt(&number);
    // The upper bound keeps the cast below from wrapping; 0 and negative numbers fail too.
    if (!number || port < 1 || port > 65535)
        return std::nullopt;
    return std::uint16_t(port);
}

QString portProblem(const QString &written)
{
    if (portFromText(written))
        return {};
    return tr("The port \"%1\" is not a number from 1 to 65535.").arg(written.trimmed());
}

QString topicPrefixProblem(const QString &prefix)
{
    // Checked in this order, so a prefix holding both wildcards names '+'.
    for (const QChar wildcard : {u'+', u'#'}) {
        if (prefix.contains(wildcard))
            return tr("The topic prefix \"%1\" holds '%2', a wildcard no topic may hold.")
                .arg(prefix, wildcard);
    }
    if (prefix.contains(QChar(0)))
        return tr("The topic prefix holds a NUL character, which no topic may hold.");
    if (prefix.startsWith(u'$'))
        return tr("The topic prefix \"%1\" starts with '$': such topics belong to the broker.")
            .arg(prefix);
    // The limit is in UTF-8 bytes, so "ä" counts as 2.
    const qsizetype bytes = prefix.toUtf8().size();
    // The prefix plus the longest suffix TopicLayout appends must fit within 65535 bytes.
    if (bytes + TopicLayout::LongestSuffixBytes > LongestTopicBytes)
        return tr("The topic prefix is %1 bytes long: with the setup's longest topic after it, "
                  "that is more than the %2 bytes MQTT allows a topic.")
            .arg(bytes)
            .arg(LongestTopicBytes);
    return {};
}

MqttSettings readMqttSettings(IniFile &file, const QString &setupName)
{
    MqttSettings settings;
    settings.host = file.readString(Section, HostKey, QString());
    const QString port = file.readString(Section, PortKey, QString());
    // An empty or missing port key keeps the port MqttSettings starts with; an invalid one keeps
    // it as well, but records why.
    if (!port.isEmpty()) {
        if (const std::optional<std::uint16_t> number = portFromText(port))
            settings.port = *number;
        else
            settings.problem = portProblem(port);
    }
    settings.user = file.readString(Section, UserKey, QString());
    settings.password = file.readString(Section, PasswordKey, QString());
    settings.caFile = file.readString(Section, CaFileKey, QString());
    // Kept apart from settings.topicPrefix, so the code below can tell whether the file held a
    // prefix at all.
    const QString storedPrefix = file.readString(Section, TopicPrefixKey, QString()).trimmed();
    settings.topicPrefix = topicPrefixOrDefault(storedPrefix, setupName);
    settings.setupId = file.readString(Section, SetupIdKey, QString()).trimmed();
    settings.setupName = setupName;
    // The prefix is judged only without a port problem, so the first problem found is the one
    // kept.
    if (settings.problem.isEmpty())
        settings.problem = topicPrefixProblem(settings.topicPrefix);
    // Returns when publishing is off, or when the file already holds both id and prefix; only a
    // first enabled read goes on.
    if (!settings.enabled() || (!settings.setupId.isEmpty() && !storedPrefix.isEmpty()))
        return settings;

    // The first use with a broker fixes what the setup is known by there.
    if (settings.setupId.isEmpty())
        settings.setupId = newSetupId();
    if (!file.writeString(Section, SetupIdKey, settings.setupId) ||
        !file.writeString(Section, TopicPrefixKey, settings.topicPrefix)) {
        // Cleared, so the settings returned never carry an id the file does not hold; an earlier
        // problem stays the one reported.
        settings.setupId.clear();
        if (settings.problem.isEmpty())
            settings.problem = tr("the setup id could not be stored: %1").arg(file.errorString());
    }
    return settings;
}

bool writeMqttSettings(IniFile &file, const MqttSettings &settings)
{
    const auto stored = [&file](const QString &key) {
        return file.readString(Section, key, QString());
    };
    const QString storedPort = stored(PortKey);
    // A missing port key counts as equal to DefaultPort, so saving the default writes nothing; a
    // stored port is compared parsed, so " 1883" equals 1883, and a stored invalid port never
    // matches and gets rewritten.
    const bool portUnchanged = storedPort.isEmpty()
                                   ? settings.port == MqttSettings::DefaultPort
                                   : portFromText(storedPort) == std::optional(settings.port);
    const bool storesIdentity = settings.enabled();
    // An id once stored stays.
    QString setupId = stored(SetupIdKey).trimmed();
    // A new id is written only when publishing is on and none is stored; with publishing off, an
    // id is still computed but never written.
    const bool idUnchanged = !storesIdentity || !setupId.isEmpty();
    if (setupId.isEmpty())
        setupId = settings.setupId.isEmpty() ? newSetupId() : settings.setupId;
    // The topic prefix compares differently: with publishing on, the stored text must match
    // literally, so a missing key gets written and the prefix becomes fixed; with it off, a
    // missing key counts as the default, so e.g. setup "Hall" and prefix "corvalen/Hall" write
    // nothing.
    const struct
    {
        const QString &key;
        bool unchanged;
        QString wanted;
    } keys[] = {
        {HostKey, stored(HostKey) == settings.host, settings.host},
        {PortKey, portUnchanged, QString::number(settings.port)},
        {UserKey, stored(UserKey) == settings.user, settings.user},
        {PasswordKey, stored(PasswordKey) == settings.password, settings.password},
        {CaFileKey, stored(CaFileKey) == settings.caFile, settings.caFile},
        {TopicPrefixKey,
         storesIdentity ? stored(TopicPrefixKey).trimmed() == settings.topicPrefix
                        : topicPrefixOrDefault(stored(TopicPrefixKey), settings.setupName) ==
                              settings.topicPrefix,
         settings.topicPrefix},
        {SetupIdKey, idUnchanged, setupId},
    };
    // Stops at the first failed write; keys written before it stay written.
    for (const auto &key : keys) {
        if (!key.unchanged && !file.writeString(Section, key.key, key.wanted))
            return false;
    }
    return true;
}
