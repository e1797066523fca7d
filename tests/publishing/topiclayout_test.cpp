#include "testquantities.h"
#include "topiclayout.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>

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
    const TopicLayout layout(QStringLiteral("corvalen/reef"), QStringLiteral("reef"),
                             testQuantities(), testOutputNames());
    PublishedCycle cycle;
    cycle.time = QDateTime(QDate(2024, 3, 1), QTime(12, 0, 5, 250), Qt::OffsetFromUTC, 3600);
    cycle.values.resize(testQuantities().size());
    cycle.values[0] = 25.25; // temperature
    cycle.values[4] = 8;     // KH
    cycle.outputsRead.set(0);
    cycle.outputsOn.set(0);
    cycle.outputsRead.set(13);

    const std::vector<MqttMessage> expected{
        {"corvalen/reef/meter/temperature", "25.3"},
        {"corvalen/reef/controller/kh", "8"},
        {"corvalen/reef/meter/output1", "ON"},
        {"corvalen/reef/controller/output8", "OFF"},
        {"corvalen/reef/time", "2024-03-01T12:00:05.250+01:00"},
    };
    EXPECT_EQ(layout.cycle(cycle), expected);

    cycle.time = QDateTime(QDate(2024, 7, 1), QTime(8, 30), Qt::LocalTime);
    const QByteArray localTime = layout.cycle(cycle).back().payload;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2024-07-01T08:30:00.000([+-]\\d\\d:\\d\\d|Z)$"))
                    .match(QString::fromUtf8(localTime))
                    .hasMatch())
        << localTime.constData();
}

TEST(TopicLayoutTest, nodeId_andDiscoveryTopics_holdOnlyWhatHomeAssistantTakes)
{
    const TopicLayout layout(QStringLiteral("home/fish.tank 2"), QStringLiteral("tank"),
                             testQuantities(), testOutputNames());
    EXPECT_EQ(layout.nodeId(), QStringLiteral("home_fish_tank_2"));
    const std::vector<MqttMessage> discovery = layout.discovery();
    ASSERT_EQ(discovery.size(), testQuantities().size() + SettingsGlobals::OutputCount);
    for (const MqttMessage &message : discovery) {
        const QList<QByteArray> levels = message.topic.split('/');
        ASSERT_EQ(levels.size(), 5) << message.topic.constData();
        EXPECT_EQ(levels[0], "homeassistant");
        EXPECT_EQ(levels[2], "home_fish_tank_2");
        EXPECT_TRUE(std::all_of(levels[3].begin(), levels[3].end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        })) << message.topic.constData();
    }
}
