#pragma once

#include <QString>

#include <cstdint>

class IniFile;

// Where a setup publishes its values: the [MQTT] section of the settings file. Without a host
// nothing is published.
struct MqttSettings
{
    static constexpr std::uint16_t DefaultPort = 1883;

    QString host;
    std::uint16_t port = DefaultPort;
    // Empty for a broker that takes anonymous clients.
    QString user;
    QString password;
    // A CA certificate file turns TLS on; the broker's certificate must be signed by it.
    QString caFile;
    // Every topic of the setup starts with it.
    QString topicPrefix;
    // The settings folder's name. Home Assistant shows it in the names of the two devices; it
    // is not stored.
    QString setupName;

    bool enabled() const { return !host.isEmpty(); }
    // "host:port", for messages.
    QString brokerAddress() const;

    bool operator==(const MqttSettings &) const = default;
};

// "corvalen/<setup name>", with every character a topic had better not hold replaced by '_'.
QString defaultTopicPrefix(const QString &setupName);
// The prefix as written, blanks around it dropped; the default where that leaves nothing.
QString topicPrefixOrDefault(const QString &written, const QString &setupName);

// The [MQTT] section; missing keys take their defaults, the prefix defaultTopicPrefix().
MqttSettings readMqttSettings(const IniFile &file, const QString &setupName);
// Writes the keys whose values differ from what the file holds now, so an unchanged key, and
// a default that was never written, stay as they are. False when a write failed; the file's
// errorString() tells why.
bool writeMqttSettings(IniFile &file, const MqttSettings &settings);
