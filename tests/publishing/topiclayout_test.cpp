/*
 * Checks the topic layout against the shared test quantities and outputs. The tests cover how a
 * value becomes text, which topics and payloads a cycle yields, and how discovery topics and
 * unique ids come from the setup id. They also cover the empty payloads that remove discovery
 * topics named after the prefix, and the length bound on every topic. Each test builds its own
 * TopicLayout and compares the messages it returns.
 */
#include "testquantities.h"
#include "topiclayout.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <set>

// Beyond the commented cases, ties round away from zero on both signs (-2.5 gives -3), and short
// values are padded to their decimals (0.004 gives 0.00).
TEST(ValueTextTest, roundsHalfAwayFromZeroOnItsDecimals_withAPoint)
{
    const struct
    {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {25.25, 1, "25.3"},   // exactly half in binary: not to even
        {1.005, 2, "1.01"},   // just below half in binary, half in its decimal digits
        {1.0253, 3, "1.025"}, // salt density
        {-120, 0, "-120"},    // redox below zero
        {-0.04, 1, "0.0"},    // no minus sign on a zero
        {7, 0, "7"},          // no leading zeros, unlike the label's "#000"
        {0.004, 2, "0.00"},   {1234.5, 0, "1235"}, {-2.5, 0, "-3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(valueText(c.value, c.decimals).toStdString(), c.text)
            << c.value << " with " << c.decimals;
}

TEST(TopicLayoutTest, cycle_publishesWhatWasRead_underItsDevice_andItsTimeLast)
{
    const TopicLayout layout(QStringLiteral("corvalen/reef"), QStringLiteral("0123456789ab"),
                             QStringLiteral("reef"), testQuantities(), testOutputNames());
    // Only the entries set below show up in the expected messages: those left as resize made them
    // publish nothing, while the NaN one publishes None.
    PublishedCycle cycle;
    cycle.time = QDateTime(QDate(2024, 3, 1), QTime(12, 0, 5, 250), Qt::OffsetFromUTC, 3600);
    cycle.values.resize(testQuantities().size());
    cycle.values[0] = 25.25;   // temperature
    cycle.values[4] = 8;       // KH
    cycle.values[9] = qQNaN(); // pH(3): the probe had no reading
    // Output 0 is read and on, output 13 is read but off, and outputs never read are left out.
    cycle.outputsRead.set(0);
    cycle.outputsOn.set(0);
    cycle.outputsRead.set(13);

    // The order is values in quantity order, then outputs, then each device's time, and the
    // overall time last. Times keep milliseconds, and the 3600 s offset prints as +01:00.
    const std::vector<MqttMessage> expected{
        {"corvalen/reef/meter/temperature", "25.3"},
        {"corvalen/reef/controller/kh", "8"},
        {"corvalen/reef/controller/ph3", "None"},
        {"corvalen/reef/meter/output1", "ON"},
        {"corvalen/reef/controller/output8", "OFF"},
        {"corvalen/reef/meter/time", "2024-03-01T12:00:05.250+01:00"},
        {"corvalen/reef/controller/time", "2024-03-01T12:00:05.250+01:00"},
        {"corvalen/reef/time", "2024-03-01T12:00:05.250+01:00"},
    };
    EXPECT_EQ(layout.cycle(cycle), expected);

    // A device the cycle has nothing of keeps its last reading's time.
    cycle.values = {25.0};
    // A single value, temperature, belongs to the meter, and with no outputs read the controller
    // has nothing in this cycle.
    cycle.outputsRead.reset();
    const std::vector<MqttMessage> meterOnly = layout.cycle(cycle);
    EXPECT_EQ(std::ranges::count(meterOnly, QByteArray("corvalen/reef/controller/time"),
                                 &MqttMessage::topic),
              0);
    EXPECT_EQ(
        std::ranges::count(meterOnly, QByteArray("corvalen/reef/meter/time"), &MqttMessage::topic),
        1);

    // A local time's offset depends on the machine's zone, so the overall time is matched by
    // pattern, allowing any offset or Z.
    cycle.time = QDateTime(QDate(2024, 7, 1), QTime(8, 30), Qt::LocalTime);
    const QByteArray localTime = layout.cycle(cycle).back().payload;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2024-07-01T08:30:00.000([+-]\\d\\d:\\d\\d|Z)$"))
                    .match(QString::fromUtf8(localTime))
                    .hasMatch())
        << localTime.constData();
}

TEST(TopicLayoutTest, ids_comeFromTheSetupId_soTwoSetupsOfOneNameDiffer)
{
    // The prefix holds a slash, a dot and a space. The two layouts differ only in setup id.
    const TopicLayout first(QStringLiteral("home/fish.tank 2"), QStringLiteral("0123456789ab"),
                            QStringLiteral("tank"), testQuantities(), testOutputNames());
    const TopicLayout second(QStringLiteral("home/fish.tank 2"), QStringLiteral("ba9876543210"),
                             QStringLiteral("tank"), testQuantities(), testOutputNames());
    EXPECT_EQ(first.nodeId(), QStringLiteral("corvalen_0123456789ab"));
    const std::vector<MqttMessage> discovery = first.discovery();
    // There is one discovery message per quantity and per output, plus two, which matches the two
    // last_reading entries the next test looks up.
    ASSERT_EQ(discovery.size(), testQuantities().size() + SettingsGlobals::OutputCount + 2);
    const std::vector<MqttMessage> otherDiscovery = second.discovery();
    std::set<QString> ids;
    // Unique ids from both layouts go into one set, so a repeat within a layout or between the two
    // fails the insert.
    for (const auto *messages : {&discovery, &otherDiscovery}) {
        for (const MqttMessage &message : *messages) {
            const QList<QByteArray> levels = message.topic.split('/');
            // The fourth level, such as meter_last_reading, may hold only letters, digits,
            // underscores or hyphens, whatever the prefix holds.
            ASSERT_EQ(levels.size(), 5) << message.topic.constData();
            EXPECT_EQ(levels[0], "homeassistant");
            EXPECT_TRUE(std::all_of(levels[3].begin(), levels[3].end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
            })) << message.topic.constData();
            const QJsonObject config = QJsonDocument::fromJson(message.payload).object();
            EXPECT_TRUE(ids.insert(config[QStringLiteral("unique_id")].toString()).second)
                << message.payload.constData();
        }
    }
    EXPECT_EQ(TopicLayout::setupIdOf(first.identity()), QStringLiteral("0123456789ab"));
    EXPECT_TRUE(
        TopicLayout::describeIdentity(first.identity()).startsWith(QStringLiteral("tank on ")));
}

TEST(TopicLayoutTest, lastReading_isADiagnosticTimestampOfEachDevice)
{
    const TopicLayout layout(QStringLiteral("corvalen/reef"), QStringLiteral("0123456789ab"),
                             QStringLiteral("reef"), testQuantities(), testOutputNames());
    const std::vector<MqttMessage> discovery = layout.discovery();
    // Each device's last-reading sensor is found by its exact topic under the node id, and its
    // state topic must be that device's time topic, which cycle publishes.
    for (const char *device : {"meter", "controller"}) {
        SCOPED_TRACE(device);
        const QByteArray topic = QByteArray("homeassistant/sensor/corvalen_0123456789ab/") +
                                 device + "_last_reading/config";
        const auto found = std::ranges::find(discovery, topic, &MqttMessage::topic);
        ASSERT_NE(found, discovery.end());
        const QJsonObject config = QJsonDocument::fromJson(found->payload).object();
        EXPECT_EQ(config[QStringLiteral("name")], QStringLiteral("Last reading"));
        EXPECT_EQ(config[QStringLiteral("device_class")], QStringLiteral("timestamp"));
        EXPECT_EQ(config[QStringLiteral("entity_category")], QStringLiteral("diagnostic"));
        EXPECT_EQ(config[QStringLiteral("state_topic")],
                  QStringLiteral("corvalen/reef/%1/time").arg(QLatin1StringView(device)));
    }
}

// Programs before the setup id named discovery topics after the prefix; their entities go.
TEST(TopicLayoutTest, prefixNamedDiscovery_isRemovedWithEmptyPayloads)
{
    const TopicLayout layout(QStringLiteral("home/fish.tank 2"), QStringLiteral("0123456789ab"),
                             QStringLiteral("tank"), testQuantities(), testOutputNames());
    const std::vector<MqttMessage> removals = layout.prefixNamedDiscoveryRemovals();
    // The removal topics are named after the prefix, with slash, dot and space turned into
    // underscores. There is one removal per quantity and output, from the first quantity to the
    // last output, with no last-reading entries.
    ASSERT_EQ(removals.size(), testQuantities().size() + SettingsGlobals::OutputCount);
    EXPECT_EQ(removals.front().topic,
              "homeassistant/sensor/home_fish_tank_2/meter_temperature/config");
    EXPECT_EQ(removals.back().topic,
              "homeassistant/binary_sensor/home_fish_tank_2/controller_output8/config");
    EXPECT_TRUE(std::ranges::all_of(removals, &QByteArray::isEmpty, &MqttMessage::payload));
}

TEST(TopicLayoutTest, everyTopic_isThePrefixAndAtMostTheLongestSuffix)
{
    // With a one-character prefix, the topic size minus the prefix size is the suffix length.
    const QString prefix = QStringLiteral("p");
    const TopicLayout layout(prefix, QStringLiteral("0123456789ab"), QStringLiteral("reef"),
                             testQuantities(), testOutputNames());
    PublishedCycle cycle;
    cycle.time = QDateTime::currentDateTime();
    // Every value is set and every output is read, so cycle returns its longest message list.
    cycle.values.assign(testQuantities().size(), 1.0);
    cycle.outputsRead.set();
    std::vector<QByteArray> topics{layout.identityTopic(), layout.statusTopic(),
                                   layout.availabilityTopic(PublishedDevice::Controller)};
    for (const MqttMessage &message : layout.cycle(cycle))
        topics.push_back(message.topic);
    for (const QByteArray &topic : topics) {
        ASSERT_TRUE(topic.startsWith("p/")) << topic.constData();
        EXPECT_LE(topic.size() - prefix.size(), TopicLayout::LongestSuffixBytes)
            << topic.constData();
    }
}
