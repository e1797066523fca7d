#pragma once

#include <QString>

#include <cstdint>
#include <optional>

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
    // Made once and kept in the settings file: the broker's client id, Home Assistant's unique
    // ids and its device identifiers come from it. Two setups never share one, while the
    // window and the service on one settings file, or a copy of the file, do.
    QString setupId;
    // The settings folder's name. Home Assistant shows it in the names of the two devices; it
    // is not stored.
    QString setupName;
    // Why these settings cannot be published with, as read from the file; empty when they can.
    QString problem;

    bool enabled() const { return !host.isEmpty(); }
    // "host:port", for messages.
    QString brokerAddress() const;

    bool operator==(const MqttSettings &) const = default;
};

// "corvalen/<setup name>", with every character a topic had better not hold replaced by '_'.
QString defaultTopicPrefix(const QString &setupName);
// The prefix as written, blanks around it dropped; the default where that leaves nothing.
QString topicPrefixOrDefault(const QString &written, const QString &setupName);
// A new setup id: 12 random hexadecimal digits.
QString newSetupId();

// The port as written, or none when it is not a number from 1 to 65535.
std::optional<std::uint16_t> portFromText(const QString &written);
// Why a port, as written, cannot work; empty when it can.
QString portProblem(const QString &written);
// Why a topic prefix cannot work: it holds a wildcard or a NUL, starts with the broker's '$',
// or makes topics longer than MQTT allows. Empty when it can.
QString topicPrefixProblem(const QString &prefix);

// The [MQTT] section; missing keys take their defaults, the prefix defaultTopicPrefix(). With a
// broker set, the first read stores the setup id and the prefix, so that neither changes
// with the machine or the folder after; `problem` tells when that could not be stored, or
// when the section holds a port or a prefix that cannot work.
MqttSettings readMqttSettings(IniFile &file, const QString &setupName);
// Writes the keys whose values differ from what the file holds now, so an unchanged key, and
// a default that was never written, stay as they are; with a broker set, the setup id and the
// prefix are always stored. False when a write failed; the file's errorString() tells why.
bool writeMqttSettings(IniFile &file, const MqttSettings &settings);
