#include "brokerrig.h"
#include "logcapture.h"
#include "mqttpublisher.h"
#include "testquantities.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>

namespace {

constexpr int WaitMs = Broker::WaitMs;
const QDateTime CycleTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

const QByteArray Prefix = "corvalen/reef";

QByteArray topic(const char *rest)
{
    return Prefix + '/' + rest;
}

class PublisherTest : public ::testing::Test
{
protected:
    static MqttSettings settingsFor(const Broker &broker)
    {
        MqttSettings settings;
        settings.host = broker.host();
        settings.port = broker.port();
        settings.topicPrefix = QString::fromLatin1(Prefix);
        settings.setupName = QStringLiteral("reef");
        return settings;
    }

    static std::unique_ptr<MqttPublisher> publisherFor(const MqttSettings &settings)
    {
        return std::make_unique<MqttPublisher>(settings, testQuantities(), testOutputNames());
    }

    static bool reaches(const MqttPublisher &publisher, BrokerState state, int timeoutMs = WaitMs)
    {
        return QTest::qWaitFor([&] { return publisher.state() == state; }, timeoutMs);
    }

    // Publishes a cycle at `time` and waits for the subscriber to see its time, which comes
    // after its values.
    static bool publishAndSee(MqttPublisher &publisher, Subscriber &subscriber,
                              const QDateTime &time, const QHash<QString, double> &values,
                              const QHash<int, bool> &outputs = {})
    {
        publisher.publishCycle(time, values, outputs);
        return subscriber.waitForPayload(topic("time"), time.toString(Qt::ISODateWithMs).toUtf8());
    }
};

QJsonObject configOf(const std::vector<Subscriber::Message> &messages, const QByteArray &topic)
{
    for (const Subscriber::Message &message : messages) {
        if (message.topic == topic)
            return QJsonDocument::fromJson(message.payload).object();
    }
    return {};
}

QStringList availabilityTopics(const QJsonObject &config)
{
    QStringList topics;
    for (const QJsonValue &entry : config[QStringLiteral("availability")].toArray())
        topics << entry[QStringLiteral("topic")].toString();
    return topics;
}

} // namespace

TEST_F(PublisherTest, connecting_publishesRetainedDiscoveryOfTwoDevices_withUnitsAndClasses)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    const auto publisher = publisherFor(settingsFor(broker));
    ASSERT_TRUE(reaches(*publisher, BrokerState::Connected))
        << publisher->statusText().toStdString();

    const std::size_t configCount = testQuantities().size() + SettingsGlobals::OutputCount;
    const auto allConfigs = [&](const std::vector<Subscriber::Message> &messages) {
        return messages.size() >= configCount;
    };
    // A subscriber that comes after the publisher gets them only if they are retained.
    Subscriber first(broker, {QStringLiteral("homeassistant/#")});
    ASSERT_TRUE(first.waitFor(allConfigs));
    Subscriber late(broker, {QStringLiteral("homeassistant/#")});
    ASSERT_TRUE(late.waitFor(allConfigs));
    const std::vector<Subscriber::Message> messages = late.messages();
    EXPECT_EQ(messages.size(), configCount);
    EXPECT_TRUE(std::all_of(messages.begin(), messages.end(),
                            [](const Subscriber::Message &message) { return message.retained; }));

    std::set<QString> uniqueIds;
    for (const Subscriber::Message &message : messages)
        uniqueIds.insert(
            QJsonDocument::fromJson(message.payload)[QStringLiteral("unique_id")].toString());
    EXPECT_EQ(uniqueIds.size(), configCount);

    const QJsonObject temperature =
        configOf(messages, "homeassistant/sensor/corvalen_reef/meter_temperature/config");
    EXPECT_EQ(temperature[QStringLiteral("name")], QStringLiteral("Temp."));
    EXPECT_EQ(temperature[QStringLiteral("unique_id")],
              QStringLiteral("corvalen_reef_meter_temperature"));
    EXPECT_EQ(temperature[QStringLiteral("state_topic")],
              QStringLiteral("corvalen/reef/meter/temperature"));
    EXPECT_EQ(temperature[QStringLiteral("unit_of_measurement")], QStringLiteral("°C"));
    EXPECT_EQ(temperature[QStringLiteral("device_class")], QStringLiteral("temperature"));
    EXPECT_EQ(temperature[QStringLiteral("state_class")], QStringLiteral("measurement"));
    EXPECT_EQ(temperature[QStringLiteral("suggested_display_precision")], 1);
    EXPECT_EQ(availabilityTopics(temperature),
              (QStringList{"corvalen/reef/status", "corvalen/reef/meter/availability"}));
    EXPECT_EQ(temperature[QStringLiteral("availability_mode")], QStringLiteral("all"));
    const QJsonObject meter = temperature[QStringLiteral("device")].toObject();
    EXPECT_EQ(meter[QStringLiteral("identifiers")], QJsonArray{"corvalen_reef_meter"});
    EXPECT_EQ(meter[QStringLiteral("name")], QStringLiteral("reef VELM"));

    const QJsonObject pH = configOf(messages, "homeassistant/sensor/corvalen_reef/meter_ph/config");
    EXPECT_EQ(pH[QStringLiteral("device_class")], QStringLiteral("ph"));
    EXPECT_FALSE(pH.contains(QStringLiteral("unit_of_measurement")));
    const QJsonObject nitrate =
        configOf(messages, "homeassistant/sensor/corvalen_reef/controller_no3/config");
    EXPECT_EQ(nitrate[QStringLiteral("unit_of_measurement")], QStringLiteral("mg/L"));
    EXPECT_FALSE(nitrate.contains(QStringLiteral("device_class")));
    EXPECT_EQ(nitrate[QStringLiteral("device")][QStringLiteral("identifiers")],
              QJsonArray{"corvalen_reef_controller"});

    const QJsonObject co2 =
        configOf(messages, "homeassistant/binary_sensor/corvalen_reef/controller_output1/config");
    EXPECT_EQ(co2[QStringLiteral("name")], QStringLiteral("CO2"));
    EXPECT_EQ(co2[QStringLiteral("state_topic")],
              QStringLiteral("corvalen/reef/controller/output1"));
    EXPECT_EQ(co2[QStringLiteral("payload_on")], QStringLiteral("ON"));
    EXPECT_EQ(co2[QStringLiteral("payload_off")], QStringLiteral("OFF"));
    EXPECT_EQ(availabilityTopics(co2),
              (QStringList{"corvalen/reef/status", "corvalen/reef/controller/availability"}));
    EXPECT_EQ(co2[QStringLiteral("device")][QStringLiteral("name")], QStringLiteral("reef DOVIK"));
}

TEST_F(PublisherTest, oneCycle_publishesValuesAsTheWindowShowsThem_andLampsAsOnOff)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    Subscriber subscriber(broker, {QString::fromLatin1(Prefix + "/#")});
    ASSERT_TRUE(subscriber.subscribed());
    const auto publisher = publisherFor(settingsFor(broker));
    publisher->setAvailability(PublishedDevice::Meter, true);
    publisher->setAvailability(PublishedDevice::Controller, true);

    ASSERT_TRUE(publishAndSee(*publisher, subscriber, CycleTime,
                              {{"temperature", 25.25},
                               {"salt_density", 1.0253},
                               {"ph", 8.125},
                               {"redox", -120},
                               {"po4", 0.004},
                               {"kh", 8},
                               {"not_a_quantity", 1}},
                              {{0, true}, {5, false}, {6, true}, {13, false}, {14, true}}))
        << publisher->statusText().toStdString();

    const struct
    {
        const char *topic;
        std::vector<QByteArray> payloads;
    } expected[] = {
        {"status", {"online"}},
        {"meter/availability", {"online"}},
        {"controller/availability", {"online"}},
        {"meter/temperature", {"25.3"}},
        {"meter/salt_density", {"1.025"}},
        {"meter/ph", {"8.13"}},
        {"meter/redox", {"-120"}},
        {"controller/po4", {"0.00"}},
        {"controller/kh", {"8"}},
        {"controller/no3", {}},
        {"meter/output1", {"ON"}},
        {"meter/output6", {"OFF"}},
        {"meter/output2", {}},
        {"controller/output1", {"ON"}},
        {"controller/output8", {"OFF"}},
    };
    for (const auto &entry : expected)
        EXPECT_EQ(subscriber.payloads(topic(entry.topic)), entry.payloads) << entry.topic;
    EXPECT_TRUE(subscriber.payloads(topic("not_a_quantity")).empty());
}

TEST_F(PublisherTest, lostLink_goesOffline_andItsValuesAreNoLongerPublished)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    Subscriber subscriber(broker, {QString::fromLatin1(Prefix + "/#")});
    ASSERT_TRUE(subscriber.subscribed());
    const auto publisher = publisherFor(settingsFor(broker));
    publisher->setAvailability(PublishedDevice::Meter, true);
    publisher->setAvailability(PublishedDevice::Controller, true);
    const QHash<QString, double> values{{"temperature", 25.0}, {"kh", 8}};
    const QHash<int, bool> outputs{{0, true}, {6, true}};
    ASSERT_TRUE(publishAndSee(*publisher, subscriber, CycleTime, values, outputs));

    publisher->setAvailability(PublishedDevice::Meter, false);
    ASSERT_TRUE(subscriber.waitForPayload(topic("meter/availability"), "offline"));
    ASSERT_TRUE(publishAndSee(*publisher, subscriber, CycleTime.addSecs(12), values, outputs));

    EXPECT_EQ(subscriber.payloads(topic("meter/temperature")), std::vector<QByteArray>{"25.0"});
    EXPECT_EQ(subscriber.payloads(topic("meter/output1")), std::vector<QByteArray>{"ON"});
    EXPECT_EQ(subscriber.payloads(topic("controller/kh")), (std::vector<QByteArray>{"8", "8"}));
    EXPECT_EQ(subscriber.payloads(topic("controller/output1")),
              (std::vector<QByteArray>{"ON", "ON"}));
    EXPECT_EQ(subscriber.payloads(topic("status")), std::vector<QByteArray>{"online"});

    publisher->setAvailability(PublishedDevice::Meter, true);
    EXPECT_TRUE(subscriber.waitForPayload(topic("meter/availability"), "online"));
}

TEST_F(PublisherTest, killedPublisher_leavesTheLastWillOfflineForTheSetup)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    Subscriber subscriber(broker, {QString::fromLatin1(Prefix + "/#")});
    ASSERT_TRUE(subscriber.subscribed());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral(PUBLISHING_CHILD_EXECUTABLE),
                {broker.host(), QString::number(broker.port()), QString::fromLatin1(Prefix)});
    ASSERT_TRUE(child.waitForStarted(WaitMs));
    ASSERT_TRUE(subscriber.waitForPayload(topic("meter/temperature"), "25.0"));
    ASSERT_EQ(subscriber.payloads(topic("status")), std::vector<QByteArray>{"online"});

    child.kill();
    ASSERT_TRUE(child.waitForFinished(WaitMs));
    EXPECT_TRUE(subscriber.waitForPayload(topic("status"), "offline"));
    // The will is retained too: who comes later still learns the setup is gone.
    Subscriber late(broker, {QString::fromLatin1(topic("status"))});
    EXPECT_TRUE(late.waitForPayload(topic("status"), "offline"));
}

TEST_F(PublisherTest, closedPublisher_saysOfflineBeforeItGoes)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    Subscriber subscriber(broker, {QString::fromLatin1(topic("status"))});
    ASSERT_TRUE(subscriber.subscribed());
    auto publisher = publisherFor(settingsFor(broker));
    ASSERT_TRUE(subscriber.waitForPayload(topic("status"), "online"));
    publisher.reset();
    EXPECT_TRUE(subscriber.waitForPayload(topic("status"), "offline"));
}

// Closed while the broker's acknowledgements of a cycle are still on their way: the goodbye
// reaches the broker, which then drops the last will, instead of being lost in a reset
// connection.
TEST_F(PublisherTest, closedRightAfterACycle_leavesCleanly_withoutTheLastWill)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    Subscriber subscriber(broker, {QString::fromLatin1(topic("status"))});
    ASSERT_TRUE(subscriber.subscribed());
    auto publisher = publisherFor(settingsFor(broker));
    publisher->setAvailability(PublishedDevice::Meter, true);
    ASSERT_TRUE(reaches(*publisher, BrokerState::Connected));
    for (int cycle = 0; cycle < 5; ++cycle)
        publisher->publishCycle(CycleTime.addSecs(cycle), {{"temperature", 25.25}}, {{0, true}});
    publisher.reset();

    ASSERT_TRUE(broker.waitForLog("Client corvalen_reef "));
    EXPECT_TRUE(broker.waitForLog("Client corvalen_reef disconnected.\n"))
        << broker.log().toStdString();
    EXPECT_FALSE(broker.log().contains("Client corvalen_reef disconnected due to"));
    EXPECT_FALSE(broker.log().contains("Client corvalen_reef closed its connection"));
}

TEST_F(PublisherTest, tls_withTheBrokersCa_publishes_whileAnotherCaIsRefusedWithTheReason)
{
    Broker::Options tls;
    tls.tls = true;
    Broker broker(tls);
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    Subscriber::Options trusting;
    trusting.caFile = broker.caFile();
    Subscriber subscriber(broker, {QString::fromLatin1(Prefix + "/#")}, trusting);
    ASSERT_TRUE(subscriber.subscribed());

    MqttSettings settings = settingsFor(broker);
    settings.caFile = broker.caFile();
    const auto publisher = publisherFor(settings);
    publisher->setAvailability(PublishedDevice::Meter, true);
    EXPECT_TRUE(publishAndSee(*publisher, subscriber, CycleTime, {{"temperature", 24.5}}))
        << publisher->statusText().toStdString();
    EXPECT_EQ(subscriber.payloads(topic("meter/temperature")), std::vector<QByteArray>{"24.5"});

    settings.caFile = broker.makeForeignCa();
    const auto distrusting = publisherFor(settings);
    ASSERT_TRUE(reaches(*distrusting, BrokerState::Retrying));
    EXPECT_TRUE(distrusting->statusText().contains(QStringLiteral("certificate verify failed")))
        << distrusting->statusText().toStdString();
    settings.caFile = broker.folder() + QStringLiteral("/missing.crt");
    const auto misled = publisherFor(settings);
    ASSERT_TRUE(reaches(*misled, BrokerState::Retrying));
    EXPECT_TRUE(
        misled->statusText().contains(QStringLiteral("cannot read the CA file ") + settings.caFile))
        << misled->statusText().toStdString();
    // Without TLS the broker's TLS port does not answer as MQTT.
    settings.caFile.clear();
    const auto plain = publisherFor(settings);
    EXPECT_TRUE(reaches(*plain, BrokerState::Retrying)) << plain->statusText().toStdString();
}

TEST_F(PublisherTest, wrongPassword_isReportedInTheBrokersWords_andNeverLogged)
{
    Broker::Options passwords;
    passwords.user = QStringLiteral("tank");
    passwords.password = QStringLiteral("right-one");
    Broker broker(passwords);
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    const LogCapture log;
    MqttSettings settings = settingsFor(broker);
    settings.user = QStringLiteral("tank");
    settings.password = QStringLiteral("Wr0ng-Pa55word");

    const auto publisher = publisherFor(settings);
    ASSERT_TRUE(reaches(*publisher, BrokerState::Retrying));
    EXPECT_TRUE(publisher->statusText().contains(QStringLiteral("not authorised")))
        << publisher->statusText().toStdString();

    QFuture<MqttPublisher::ConnectionTest> test = MqttPublisher::testConnection(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.isFinished(); }, WaitMs));
    EXPECT_FALSE(test.result().succeeded);
    EXPECT_TRUE(test.result().text.contains(QStringLiteral("not authorised")))
        << test.result().text.toStdString();

    settings.password = QStringLiteral("right-one");
    test = MqttPublisher::testConnection(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.isFinished(); }, WaitMs));
    EXPECT_TRUE(test.result().succeeded) << test.result().text.toStdString();

    EXPECT_FALSE(publisher->statusText().contains(QStringLiteral("Wr0ng")));
    const QString logged = log.lines().join(u'\n');
    EXPECT_FALSE(logged.contains(QStringLiteral("Wr0ng"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("right-one"))) << logged.toStdString();
}

TEST_F(PublisherTest, brokerRestart_losesNoCycle_andTheWaitingOnesGoOutInOrder)
{
    Broker::Options persistent;
    persistent.persistent = true;
    Broker broker(persistent);
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    // The broker keeps this subscriber's session, and what it missed, across its restart.
    Subscriber::Options keptSession;
    keptSession.persistentId = "restart-test-subscriber";
    Subscriber subscriber(broker, {QString::fromLatin1(topic("meter/temperature"))}, keptSession);
    ASSERT_TRUE(subscriber.subscribed());
    const auto publisher = publisherFor(settingsFor(broker));
    publisher->setAvailability(PublishedDevice::Meter, true);
    publisher->publishCycle(CycleTime, {{"temperature", 20.0}}, {});
    ASSERT_TRUE(subscriber.waitForPayload(topic("meter/temperature"), "20.0"));

    broker.stop();
    ASSERT_TRUE(reaches(*publisher, BrokerState::Retrying));
    std::vector<QByteArray> expected{"20.0"};
    for (int cycle = 1; cycle <= 5; ++cycle) {
        publisher->publishCycle(CycleTime.addSecs(12 * cycle), {{"temperature", 20.0 + cycle}}, {});
        expected.push_back(QByteArray::number(20 + cycle) + ".0");
    }
    // The first cycle too when the broker went before it acknowledged all of it.
    const QRegularExpression waiting(QStringLiteral("cycles waiting: [56]$"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return waiting.match(publisher->statusText()).hasMatch(); }, WaitMs))
        << publisher->statusText().toStdString();

    ASSERT_TRUE(broker.start()) << broker.problem().toStdString();
    ASSERT_TRUE(reaches(*publisher, BrokerState::Connected, 3 * WaitMs))
        << publisher->statusText().toStdString();
    EXPECT_TRUE(subscriber.waitForPayload(topic("meter/temperature"), expected.back(), 3 * WaitMs));
    // QoS 1 delivers at least once: a message whose acknowledgement the restart cut off comes
    // again, right behind itself.
    std::vector<QByteArray> received;
    for (const Subscriber::Message &message : subscriber.messages()) {
        if (!message.retained && (received.empty() || received.back() != message.payload))
            received.push_back(message.payload);
    }
    EXPECT_EQ(received, expected);
}

TEST_F(PublisherTest, brokerAway_isRetriedLaterAndLater_andDroppedCyclesAreReported)
{
    MqttSettings settings;
    {
        const Broker gone;
        ASSERT_TRUE(gone.problem().isEmpty()) << gone.problem().toStdString();
        settings = settingsFor(gone);
    }
    const auto publisher = publisherFor(settings);
    publisher->setAvailability(PublishedDevice::Meter, true);
    QStringList texts;
    QObject::connect(publisher.get(), &MqttPublisher::statusChanged,
                     [&](BrokerState, const QString &text) { texts << text; });
    const auto said = [&](const QString &words) {
        return QTest::qWaitFor(
            [&] {
                return std::any_of(texts.cbegin(), texts.cend(),
                                   [&](const QString &text) { return text.contains(words); });
            },
            WaitMs);
    };
    EXPECT_TRUE(said(QStringLiteral("Connection refused; trying again in 1 s")))
        << texts.join('\n').toStdString();
    EXPECT_TRUE(said(QStringLiteral("Connection refused; trying again in 2 s")))
        << texts.join('\n').toStdString();
    EXPECT_TRUE(said(QStringLiteral("trying again in 4 s"))) << texts.join('\n').toStdString();

    publisher->publishCycle(CycleTime, {{"temperature", 20.0}}, {});
    publisher->publishCycle(CycleTime.addSecs(3600), {{"temperature", 21.0}}, {});
    EXPECT_TRUE(said(QStringLiteral("cycles waiting: 2")));
    publisher->publishCycle(CycleTime.addDays(1).addSecs(60), {{"temperature", 22.0}}, {});
    EXPECT_TRUE(said(QStringLiteral("oldest cycles dropped: 1")));
    EXPECT_EQ(publisher->state(), BrokerState::Retrying);

    const QFuture<MqttPublisher::ConnectionTest> test = MqttPublisher::testConnection(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.isFinished(); }, WaitMs));
    EXPECT_FALSE(test.result().succeeded);
    EXPECT_EQ(test.result().text, QStringLiteral("Connection refused"));
}

TEST_F(PublisherTest, noBrokerSet_staysOff_andTakesCyclesWithoutHarm)
{
    MqttPublisher publisher(MqttSettings{}, testQuantities(), testOutputNames());
    publisher.setAvailability(PublishedDevice::Meter, true);
    publisher.publishCycle(CycleTime, {{"temperature", 20.0}}, {});
    EXPECT_EQ(publisher.state(), BrokerState::Off);
    EXPECT_TRUE(publisher.statusText().isEmpty());
}

TEST_F(PublisherTest, prefixWithAWildcard_isNotConnected_andSaysWhy)
{
    MqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.topicPrefix = QStringLiteral("tanks/#");
    const auto publisher = publisherFor(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !publisher->statusText().isEmpty(); }, WaitMs));
    EXPECT_EQ(publisher->state(), BrokerState::Off);
    EXPECT_TRUE(publisher->statusText().contains(QStringLiteral("tanks/#")))
        << publisher->statusText().toStdString();
}
