/*
 * Integration tests of `MqttPublisher` against a real broker started by the `Broker` rig, with
 * `Subscriber` clients watching what arrives. Each test points settings at the rig with a fixed
 * setup id and the prefix "corvalen/reef", builds a publisher, and waits with `QTest::qWaitFor`,
 * which runs the event loop so the publisher's asynchronous connection can proceed. The tests
 * check discovery configs, how values and outputs are formatted, device availability, the last
 * will and a clean close, and TLS and password failures. They also cover coalescing after an
 * outage, retry backoff, a prefix claimed by another setup, unknown readings and topics the broker
 * refuses.
 */
#include "brokerrig.h"
#include "inifile.h"
#include "logcapture.h"
#include "mqttpublisher.h"
#include "testquantities.h"
#include "topiclayout.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

// Every wait uses the rig's own timeout, so the tests and the rig agree on how long is long
// enough.
constexpr int WaitMs = Broker::WaitMs;
// A fixed UTC time makes the payload of the time topic predictable.
const QDateTime CycleTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// This matches the default prefix that setup name "reef" would get.
const QByteArray Prefix = "corvalen/reef";

QByteArray topic(const char *rest)
{
    return Prefix + '/' + rest;
}

class PublisherTest : public ::testing::Test
{
protected:
    // The fixed setup id 0123456789ab reappears in the expected discovery topics, unique ids and
    // client id below.
    static MqttSettings settingsFor(const Broker &broker)
    {
        MqttSettings settings;
        settings.host = broker.host();
        settings.port = broker.port();
        settings.topicPrefix = QString::fromLatin1(Prefix);
        settings.setupId = QStringLiteral("0123456789ab");
        settings.setupName = QStringLiteral("reef");
        return settings;
    }

    // The publisher is held by pointer so a test can destroy it with `reset()` midway and watch
    // what it sends on the way out.
    static std::unique_ptr<MqttPublisher> publisherFor(const MqttSettings &settings)
    {
        return std::make_unique<MqttPublisher>(settings, testQuantities(), testOutputNames());
    }

    static bool reaches(const MqttPublisher &publisher, BrokerState state, int timeoutMs = WaitMs)
    {
        // Returns false if the state is not reached within the timeout.
        return QTest::qWaitFor([&] { return publisher.state() == state; }, timeoutMs);
    }

    // Publishes a cycle at `time` and waits for the subscriber to see its time, which comes
    // after its values.
    static bool publishAndSee(MqttPublisher &publisher, Subscriber &subscriber,
                              const QDateTime &time, const QHash<QString, double> &values,
                              const QHash<int, bool> &outputs = {})
    {
        publisher.publishCycle(time, values, outputs);
        // The time payload is written in ISO form with milliseconds, the same form the publisher
        // must use.
        return subscriber.waitForPayload(topic("time"), time.toString(Qt::ISODateWithMs).toUtf8());
    }
};

QJsonObject configOf(const std::vector<Subscriber::Message> &messages, const QByteArray &topic)
{
    // Returns the first message on that topic, or an empty object if there is none or its payload
    // is not a JSON object.
    for (const Subscriber::Message &message : messages) {
        if (message.topic == topic)
            return QJsonDocument::fromJson(message.payload).object();
    }
    return {};
}

QStringList availabilityTopics(const QJsonObject &config)
{
    QStringList topics;
    // Collects the "topic" field of each entry in the config's availability array, in order.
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

    // A "Last reading" of each device besides the values and the outputs.
    const std::size_t configCount = testQuantities().size() + SettingsGlobals::OutputCount + 2;
    // Counts messages with a payload. Using `>=` lets extra live messages pass without ending the
    // wait early or late.
    const auto allConfigs = [&](const std::vector<Subscriber::Message> &messages) {
        return std::size_t(std::ranges::count_if(messages, [](const Subscriber::Message &message) {
                   return !message.payload.isEmpty();
               })) >= configCount;
    };
    // A subscriber that comes after the publisher gets them only if they are retained. The
    // empty payloads that clear configs of older namings may still pass by live: they are no
    // configs.
    Subscriber first(broker, {QStringLiteral("homeassistant/#")});
    // The first subscriber, already listening, confirms the configs have been published before the
    // late one subscribes.
    ASSERT_TRUE(first.waitFor(allConfigs));
    Subscriber late(broker, {QStringLiteral("homeassistant/#")});
    ASSERT_TRUE(late.waitFor(allConfigs));
    std::vector<Subscriber::Message> messages = late.messages();
    // Empty payloads clear older configs and are not configs themselves, so they are dropped
    // before counting.
    std::erase_if(messages,
                  [](const Subscriber::Message &message) { return message.payload.isEmpty(); });
    // What remains must be exactly one config per quantity, per output and per device's last
    // reading, all retained.
    EXPECT_EQ(messages.size(), configCount);
    EXPECT_TRUE(std::all_of(messages.begin(), messages.end(),
                            [](const Subscriber::Message &message) { return message.retained; }));

    std::set<QString> uniqueIds;
    for (const Subscriber::Message &message : messages)
        uniqueIds.insert(
            QJsonDocument::fromJson(message.payload)[QStringLiteral("unique_id")].toString());
    // No two configs may share a unique_id.
    EXPECT_EQ(uniqueIds.size(), configCount);

    const QJsonObject temperature =
        configOf(messages, "homeassistant/sensor/corvalen_0123456789ab/meter_temperature/config");
    EXPECT_EQ(temperature[QStringLiteral("name")], QStringLiteral("Temp."));
    EXPECT_EQ(temperature[QStringLiteral("unique_id")],
              QStringLiteral("corvalen_0123456789ab_meter_temperature"));
    EXPECT_EQ(temperature[QStringLiteral("state_topic")],
              QStringLiteral("corvalen/reef/meter/temperature"));
    // The config carries the quantity's unit, classes and display precision of one decimal.
    EXPECT_EQ(temperature[QStringLiteral("unit_of_measurement")], QStringLiteral("°C"));
    EXPECT_EQ(temperature[QStringLiteral("device_class")], QStringLiteral("temperature"));
    EXPECT_EQ(temperature[QStringLiteral("state_class")], QStringLiteral("measurement"));
    EXPECT_EQ(temperature[QStringLiteral("suggested_display_precision")], 1);
    // Each entity lists the setup-wide status topic first, then its own device's availability
    // topic, with the mode "all".
    EXPECT_EQ(availabilityTopics(temperature),
              (QStringList{"corvalen/reef/status", "corvalen/reef/meter/availability"}));
    EXPECT_EQ(temperature[QStringLiteral("availability_mode")], QStringLiteral("all"));
    const QJsonObject meter = temperature[QStringLiteral("device")].toObject();
    EXPECT_EQ(meter[QStringLiteral("identifiers")], QJsonArray{"corvalen_0123456789ab_meter"});
    // The device name is the setup name followed by the device's name.
    EXPECT_EQ(meter[QStringLiteral("name")], QStringLiteral("reef VELM"));

    const QJsonObject pH =
        configOf(messages, "homeassistant/sensor/corvalen_0123456789ab/meter_ph/config");
    EXPECT_EQ(pH[QStringLiteral("device_class")], QStringLiteral("ph"));
    // pH has a device class but no unit, while nitrate has a unit but no device class. A key with
    // no value is left out of the config, never written empty.
    EXPECT_FALSE(pH.contains(QStringLiteral("unit_of_measurement")));
    const QJsonObject nitrate =
        configOf(messages, "homeassistant/sensor/corvalen_0123456789ab/controller_no3/config");
    EXPECT_EQ(nitrate[QStringLiteral("unit_of_measurement")], QStringLiteral("mg/L"));
    EXPECT_FALSE(nitrate.contains(QStringLiteral("device_class")));
    EXPECT_EQ(nitrate[QStringLiteral("device")][QStringLiteral("identifiers")],
              QJsonArray{"corvalen_0123456789ab_controller"});

    const QJsonObject co2 = configOf(
        messages, "homeassistant/binary_sensor/corvalen_0123456789ab/controller_output1/config");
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
    // Both devices are marked available, because values are only published for available devices.
    publisher->setAvailability(PublishedDevice::Meter, true);
    publisher->setAvailability(PublishedDevice::Controller, true);

    // "not_a_quantity" is not among the test quantities and must be ignored.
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
    // The publisher rounds as the window shows values: 25.25 gives "25.3", 8.125 gives "8.13",
    // 1.0253 gives "1.025" and 0.004 gives "0.00". An empty list means nothing arrived on that
    // topic. Output indices 0 to 5 land on meter/output1 to output6, and 6 onwards on
    // controller/output1 and up.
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

    // Marking the meter unavailable publishes "offline" on its availability topic right away,
    // without waiting for a cycle.
    publisher->setAvailability(PublishedDevice::Meter, false);
    ASSERT_TRUE(subscriber.waitForPayload(topic("meter/availability"), "offline"));
    ASSERT_TRUE(publishAndSee(*publisher, subscriber, CycleTime.addSecs(12), values, outputs));

    // The meter's values appear once, from the first cycle only, while the controller's appear in
    // both cycles.
    EXPECT_EQ(subscriber.payloads(topic("meter/temperature")), std::vector<QByteArray>{"25.0"});
    EXPECT_EQ(subscriber.payloads(topic("meter/output1")), std::vector<QByteArray>{"ON"});
    EXPECT_EQ(subscriber.payloads(topic("controller/kh")), (std::vector<QByteArray>{"8", "8"}));
    EXPECT_EQ(subscriber.payloads(topic("controller/output1")),
              (std::vector<QByteArray>{"ON", "ON"}));
    // The setup's own status stays online throughout, because only one device went away.
    EXPECT_EQ(subscriber.payloads(topic("status")), std::vector<QByteArray>{"online"});

    // Marking the meter available again publishes "online" again.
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
    // The child is a separate program given host, port and prefix, so killing it ends the
    // connection without any goodbye.
    child.start(QStringLiteral(PUBLISHING_CHILD_EXECUTABLE),
                {broker.host(), QString::number(broker.port()), QString::fromLatin1(Prefix)});
    ASSERT_TRUE(child.waitForStarted(WaitMs));
    // The child's first value shows it is connected and has registered its will.
    ASSERT_TRUE(subscriber.waitForPayload(topic("meter/temperature"), "25.0"));
    ASSERT_EQ(subscriber.payloads(topic("status")), std::vector<QByteArray>{"online"});

    // A kill leaves the broker with a dropped connection, so the broker itself publishes the will.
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
    // Destroying the publisher must publish "offline" itself before disconnecting.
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
    // Five quick cycles leave many messages awaiting acknowledgement when the publisher is
    // destroyed.
    for (int cycle = 0; cycle < 5; ++cycle)
        publisher->publishCycle(CycleTime.addSecs(cycle), {{"temperature", 25.25}}, {{0, true}});
    publisher.reset();

    const QByteArray client =
        "Client " + TopicLayout(QString(), QStringLiteral("0123456789ab"), {}, {}, {}).clientId();
    // This first waits for any line about this client, so a missing goodbye is not mistaken for a
    // slow log.
    ASSERT_TRUE(broker.waitForLog(client + ' '));
    EXPECT_TRUE(broker.waitForLog(client + " disconnected.\n")) << broker.log().toStdString();
    // These are the broker's wordings for a connection that ended without a proper disconnect.
    EXPECT_FALSE(broker.log().contains(client + " disconnected due to"));
    EXPECT_FALSE(broker.log().contains(client + " closed its connection"));
}

TEST_F(PublisherTest, tls_withTheBrokersCa_publishes_whileAnotherCaIsRefusedWithTheReason)
{
    Broker::Options tls;
    tls.tls = true;
    Broker broker(tls);
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    Subscriber::Options trusting;
    // The subscriber trusts the broker's CA, so it can watch over TLS.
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

    // A CA that did not sign the broker's certificate makes the handshake fail, and the TLS
    // library's reason reaches the status text.
    settings.caFile = broker.makeForeignCa();
    const auto distrusting = publisherFor(settings);
    ASSERT_TRUE(reaches(*distrusting, BrokerState::Retrying));
    EXPECT_TRUE(distrusting->statusText().contains(QStringLiteral("certificate verify failed")))
        << distrusting->statusText().toStdString();
    // A CA path that does not exist gives its own message naming the path, instead of a handshake
    // error.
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
    // From here on the capture collects log lines, so anything the publisher logs about the failed
    // login can be searched.
    const LogCapture log;
    MqttSettings settings = settingsFor(broker);
    settings.user = QStringLiteral("tank");
    settings.password = QStringLiteral("Wr0ng-Pa55word");

    const auto publisher = publisherFor(settings);
    // The broker's own refusal text, "Not authorized", is passed on in the status.
    ASSERT_TRUE(reaches(*publisher, BrokerState::Retrying));
    EXPECT_TRUE(publisher->statusText().contains(QStringLiteral("Not authorized")))
        << publisher->statusText().toStdString();

    // `testConnection` is static and runs on its own, apart from any publisher, and its result is
    // read once the future finishes.
    QFuture<MqttPublisher::ConnectionTest> test = MqttPublisher::testConnection(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.isFinished(); }, WaitMs));
    EXPECT_FALSE(test.result().succeeded);
    EXPECT_TRUE(test.result().text.contains(QStringLiteral("Not authorized")))
        << test.result().text.toStdString();

    // With the right password the same test succeeds, which shows that user and broker are fine
    // and only the password failed before.
    settings.password = QStringLiteral("right-one");
    test = MqttPublisher::testConnection(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.isFinished(); }, WaitMs));
    EXPECT_TRUE(test.result().succeeded) << test.result().text.toStdString();

    // Neither password may appear in the status text or in any logged line.
    EXPECT_FALSE(publisher->statusText().contains(QStringLiteral("Wr0ng")));
    const QString logged = log.lines().join(u'\n');
    EXPECT_FALSE(logged.contains(QStringLiteral("Wr0ng"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("right-one"))) << logged.toStdString();
}

// The cycles of an outage are in the measurement log; the broker gets each state once, as it
// is now, rather than a replay of every cycle as if it were live.
TEST_F(PublisherTest, afterAnOutage_eachStateGoesOutOnce_theNewest)
{
    // The broker keeps sessions and queued messages across `stop()` and `start()`.
    Broker::Options persistent;
    persistent.persistent = true;
    Broker broker(persistent);
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    // The broker keeps this subscriber's session, and what it missed, across its restart.
    Subscriber::Options keptSession;
    // A fixed client id together with the persistent broker keeps this subscriber's subscription
    // and its missed messages across the restart.
    keptSession.persistentId = "restart-test-subscriber";
    Subscriber subscriber(broker, {QString::fromLatin1(Prefix + "/#")}, keptSession);
    ASSERT_TRUE(subscriber.subscribed());
    const auto publisher = publisherFor(settingsFor(broker));
    publisher->setAvailability(PublishedDevice::Meter, true);
    ASSERT_TRUE(
        publishAndSee(*publisher, subscriber, CycleTime, {{"temperature", 20.0}}, {{0, true}}));

    broker.stop();
    ASSERT_TRUE(reaches(*publisher, BrokerState::Retrying));
    // Messages from this index on are the ones that arrived after the outage began.
    const std::size_t before = subscriber.messages().size();
    const QDateTime last = CycleTime.addSecs(12 * 5);
    // Temperatures run from 21.0 to 25.0, and output 1 goes OFF, ON, OFF, ON, OFF, so the last
    // cycle leaves 25.0 and OFF.
    for (int cycle = 1; cycle <= 5; ++cycle)
        publisher->publishCycle(CycleTime.addSecs(12 * cycle), {{"temperature", 20.0 + cycle}},
                                {{0, cycle % 2 == 0}});
    // While the broker is away the status says that only the newest values will go out.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return publisher->statusText().contains(QStringLiteral("the newest values")); },
        WaitMs))
        << publisher->statusText().toStdString();

    ASSERT_TRUE(broker.start()) << broker.problem().toStdString();
    // The extra time allows for the retry backoff, which may be several seconds by now.
    ASSERT_TRUE(reaches(*publisher, BrokerState::Connected, 3 * WaitMs))
        << publisher->statusText().toStdString();
    const QByteArray lastTime = last.toString(Qt::ISODateWithMs).toUtf8();
    ASSERT_TRUE(subscriber.waitForPayload(topic("time"), lastTime, 3 * WaitMs));
    ASSERT_TRUE(subscriber.waitForPayload(topic("meter/time"), lastTime));

    std::map<QByteArray, std::vector<QByteArray>> sinceOutage;
    const std::vector<Subscriber::Message> messages = subscriber.messages();
    for (std::size_t index = before; index < messages.size(); ++index) {
        // Retained copies are skipped, so only live deliveries are counted.
        if (!messages[index].retained)
            sinceOutage[messages[index].topic].push_back(messages[index].payload);
    }
    // QoS 1 delivers at least once: a message to the subscriber whose acknowledgement the
    // restart cut off comes again. Besides that, each state comes as it is now, and none of the
    // outage's older ones.
    const auto once = [&](const char *rest, const QByteArray &previous, const QByteArray &now) {
        // The pre-outage payload may come again as a QoS 1 redelivery, so it is removed first.
        // Exactly the newest value must then remain, with no intermediate cycle.
        std::vector<QByteArray> payloads = sinceOutage[topic(rest)];
        std::erase(payloads, previous);
        EXPECT_EQ(payloads, std::vector<QByteArray>{now})
            << rest << ": "
            << QByteArrayList(sinceOutage[topic(rest)].begin(), sinceOutage[topic(rest)].end())
                   .join(' ')
                   .constData();
    };
    const QByteArray firstTime = CycleTime.toString(Qt::ISODateWithMs).toUtf8();
    once("meter/temperature", "20.0", "25.0");
    once("meter/output1", "ON", "OFF");
    once("meter/time", firstTime, lastTime);
    once("time", firstTime, lastTime);
}

TEST_F(PublisherTest, brokerAway_isRetriedLaterAndLater_andLoggedOnce)
{
    MqttSettings settings;
    {
        // The broker is created and destroyed at once, leaving settings that point to a port where
        // nothing listens.
        const Broker gone;
        ASSERT_TRUE(gone.problem().isEmpty()) << gone.problem().toStdString();
        settings = settingsFor(gone);
    }
    const LogCapture log;
    const auto publisher = publisherFor(settings);
    publisher->setAvailability(PublishedDevice::Meter, true);
    QStringList texts;
    // Every status text is recorded, so the delays announced between attempts can be checked.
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
    // Cycles published while the broker is away neither reset nor shorten the backoff, which goes
    // on doubling from 1 to 2 to 4 seconds.
    for (int cycle = 0; cycle < 10; ++cycle)
        publisher->publishCycle(CycleTime.addSecs(cycle), {{"temperature", 20.0 + cycle}}, {});
    EXPECT_TRUE(said(QStringLiteral("Connection refused; trying again in 2 s")))
        << texts.join('\n').toStdString();
    EXPECT_TRUE(said(QStringLiteral("trying again in 4 s"))) << texts.join('\n').toStdString();
    EXPECT_EQ(publisher->state(), BrokerState::Retrying);
    // Three attempts and ten cycles, one reason: one line, in one category.
    const QStringList lines = log.lines();
    // The repeated reason is logged only once.
    EXPECT_EQ(lines.filter(QStringLiteral("Connection refused")).size(), 1)
        << lines.join('\n').toStdString();

    const QFuture<MqttPublisher::ConnectionTest> test = MqttPublisher::testConnection(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.isFinished(); }, WaitMs));
    EXPECT_FALSE(test.result().succeeded);
    // The connection test reports the bare reason, with no retry wording.
    EXPECT_EQ(test.result().text, QStringLiteral("Connection refused"));
}

TEST_F(PublisherTest, noBrokerSet_staysOff_andTakesCyclesWithoutHarm)
{
    // With default settings there is no host, so the publisher never connects. Cycles and
    // availability calls are accepted without a status text.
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
    // The status text is set asynchronously, so the test waits for it before checking the state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !publisher->statusText().isEmpty(); }, WaitMs));
    // An invalid prefix keeps the publisher Off, not Retrying, and the status quotes the prefix.
    EXPECT_EQ(publisher->state(), BrokerState::Off);
    EXPECT_TRUE(publisher->statusText().contains(QStringLiteral("tanks/#")))
        << publisher->statusText().toStdString();
}

// Two tanks whose settings folders share a name: each file gets a setup id of its own, the
// second setup finds the prefix held and leaves it to the first, and under a prefix of its own
// it shows up in Home Assistant beside the first rather than in its place.
TEST_F(PublisherTest, twoSetupsOfOneFolderName_neitherTakesTheOthersPlace)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    QTemporaryDir a;
    QTemporaryDir b;
    std::vector<MqttSettings> settings;
    // Two different roots each get a "reef" folder, so both setups have the same name and the same
    // default prefix.
    for (const QTemporaryDir *root : {&a, &b}) {
        const QString folder = root->filePath(QStringLiteral("reef"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/velm.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(broker.mqttSection());
        file.close();
        IniFile ini(file.fileName());
        // Each read stores its own setup id in its own file.
        settings.push_back(readMqttSettings(ini, QStringLiteral("reef")));
        ASSERT_TRUE(settings.back().problem.isEmpty()) << settings.back().problem.toStdString();
    }
    ASSERT_EQ(settings[0].topicPrefix, QStringLiteral("corvalen/reef"));
    ASSERT_EQ(settings[1].topicPrefix, settings[0].topicPrefix);
    ASSERT_NE(settings[0].setupId, settings[1].setupId);

    Subscriber subscriber(broker,
                          {QStringLiteral("corvalen/#"), QStringLiteral("homeassistant/#")});
    ASSERT_TRUE(subscriber.subscribed());
    const auto first = publisherFor(settings[0]);
    ASSERT_TRUE(reaches(*first, BrokerState::Connected)) << first->statusText().toStdString();
    // The broker holds the first's claim on the prefix before the second looks.
    ASSERT_TRUE(subscriber.waitFor([](const std::vector<Subscriber::Message> &messages) {
        return Subscriber::indexOf(messages, topic("identity"), {}) < messages.size() &&
               Subscriber::indexOf(messages, topic("status"), "online") < messages.size();
    }));
    auto second = publisherFor(settings[1]);
    // The second sees the prefix held by a setup with another id and backs off. Its status names
    // the first setup's name and id.
    ASSERT_TRUE(reaches(*second, BrokerState::Retrying)) << second->statusText().toStdString();
    EXPECT_TRUE(second->statusText().contains(
        QStringLiteral("The prefix corvalen/reef is in use by another setup (reef on ")))
        << second->statusText().toStdString();
    EXPECT_TRUE(second->statusText().contains(settings[0].setupId))
        << second->statusText().toStdString();

    // The first keeps its connection and its place.
    first->setAvailability(PublishedDevice::Meter, true);
    ASSERT_TRUE(publishAndSee(*first, subscriber, CycleTime, {{"temperature", 20.0}}));
    EXPECT_EQ(first->state(), BrokerState::Connected);
    // The first's status was published online only once, so the second neither replaced it nor
    // sent offline in its name.
    EXPECT_EQ(subscriber.payloads(topic("status")), std::vector<QByteArray>{"online"});
    EXPECT_EQ(subscriber.payloads(topic("identity")).size(), 1u);

    // The second, told so, takes a prefix of its own.
    second.reset();
    settings[1].topicPrefix = QStringLiteral("corvalen/reef-2");
    const auto moved = publisherFor(settings[1]);
    ASSERT_TRUE(reaches(*moved, BrokerState::Connected)) << moved->statusText().toStdString();
    // Each setup publishes one config per quantity and output plus two last-reading configs.
    const std::size_t configCount =
        2 * (testQuantities().size() + SettingsGlobals::OutputCount + 2);
    ASSERT_TRUE(subscriber.waitFor([&](const std::vector<Subscriber::Message> &messages) {
        return std::ranges::count_if(messages, [](const Subscriber::Message &message) {
                   return message.topic.startsWith("homeassistant/") && !message.payload.isEmpty();
               }) >= qsizetype(configCount);
    }));
    std::set<QString> uniqueIds;
    std::set<QString> devices;
    for (const Subscriber::Message &message : subscriber.messages()) {
        if (!message.topic.startsWith("homeassistant/") || message.payload.isEmpty())
            continue;
        const QJsonObject config = QJsonDocument::fromJson(message.payload).object();
        uniqueIds.insert(config[QStringLiteral("unique_id")].toString());
        devices.insert(
            config[QStringLiteral("device")][QStringLiteral("identifiers")][0].toString());
    }
    EXPECT_EQ(uniqueIds.size(), configCount);
    // Two setups with two devices each make four distinct device identifiers.
    EXPECT_EQ(devices.size(), 4u);
    // The two client ids differ, so the broker never drops one connection for the other.
    EXPECT_FALSE(broker.log().contains("already connected")) << broker.log().toStdString();
}

// A copy of a settings file, on another machine, has the same setup id: while the original
// is online under the prefix, the copy leaves it alone too.
TEST_F(PublisherTest, copiedSettingsOnAnotherMachine_leaveThePrefixToTheOriginal)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    const MqttSettings settings = settingsFor(broker);
    // A claim with the same setup id but another host stands for a copied file in use elsewhere.
    const QByteArray original =
        R"({"setup_id":"0123456789ab","setup_name":"reef","host":"tankpc"})";
    for (const auto &[rest, payload] :
         {std::pair{"identity", original}, std::pair{"status", QByteArray("online")}}) {
        // The retained identity and online status are published with the mosquitto_pub
        // command-line client, as the original setup would leave them. Exit code 0 means it
        // succeeded.
        ASSERT_EQ(QProcess::execute(QStringLiteral("mosquitto_pub"),
                                    {QStringLiteral("-h"), broker.host(), QStringLiteral("-p"),
                                     QString::number(broker.port()), QStringLiteral("-r"),
                                     QStringLiteral("-t"), QString::fromLatin1(topic(rest)),
                                     QStringLiteral("-m"), QString::fromLatin1(payload)}),
                  0);
    }
    const auto copy = publisherFor(settings);
    // The matching setup id is not enough, because the other host still holds the prefix.
    ASSERT_TRUE(reaches(*copy, BrokerState::Retrying)) << copy->statusText().toStdString();
    EXPECT_TRUE(copy->statusText().contains(QStringLiteral(
        "The prefix corvalen/reef is in use by another setup (reef on tankpc, setup id "
        "0123456789ab)")))
        << copy->statusText().toStdString();
}

// No reading is unknown to Home Assistant, never a number.
TEST_F(PublisherTest, missingReadings_arePublishedAsUnknown)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    Subscriber subscriber(broker, {QString::fromLatin1(Prefix + "/#")});
    ASSERT_TRUE(subscriber.subscribed());
    const auto publisher = publisherFor(settingsFor(broker));
    publisher->setAvailability(PublishedDevice::Meter, true);
    ASSERT_TRUE(publishAndSee(
        *publisher, subscriber, CycleTime,
        {{"temperature", qQNaN()}, {"ph", qInf()}, {"redox", 65535}, {"salt_density", 1.025}}));
    for (const char *rest : {"meter/temperature", "meter/ph", "meter/redox"})
        EXPECT_EQ(subscriber.payloads(topic(rest)), std::vector<QByteArray>{"None"}) << rest;
    // A valid reading in the same cycle is still published normally.
    EXPECT_EQ(subscriber.payloads(topic("meter/salt_density")), std::vector<QByteArray>{"1.025"});
}

// An account that may not write Home Assistant's topics: MQTT 5's acknowledgements say so,
// and the status and the log name the topic, the log once.
TEST_F(PublisherTest, refusedTopics_areReportedWithTheTopicAndTheBrokersReason)
{
    Broker::Options options;
    // The account may only write under corvalen/, so every homeassistant/ config is refused.
    options.acl = "topic readwrite corvalen/#\n";
    Broker broker(options);
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    Subscriber subscriber(broker, {QString::fromLatin1(Prefix + "/#")});
    ASSERT_TRUE(subscriber.subscribed());
    // Only the publishing category is captured.
    const LogCapture log("corvalen.publishing");
    const auto publisher = publisherFor(settingsFor(broker));
    QString reason;
    QObject::connect(publisher.get(), &MqttPublisher::statusChanged,
                     [&](BrokerState, const QString &, const QString &said) { reason = said; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reason.isEmpty(); }, WaitMs))
        << publisher->statusText().toStdString();
    // A refused publish does not drop the connection.
    EXPECT_EQ(publisher->state(), BrokerState::Connected);
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^The broker refused homeassistant/[a-z_]+/corvalen_[^/]+/"
                                   "[a-z0-9_]+/config: not authorized$"))
                    .match(reason)
                    .hasMatch())
        << reason.toStdString();
    EXPECT_TRUE(publisher->statusText().contains(reason)) << publisher->statusText().toStdString();

    // What the account may write still goes out.
    publisher->setAvailability(PublishedDevice::Meter, true);
    ASSERT_TRUE(publishAndSee(*publisher, subscriber, CycleTime, {{"temperature", 20.0}}));
    // Many configs are refused, yet the refusal is logged only once.
    const QStringList refusals = log.lines().filter(QStringLiteral("The broker refused"));
    EXPECT_EQ(refusals.size(), 1) << log.lines().join(u'\n').toStdString();
}

// TLS to a port nobody listens on is refused as plain TCP is, not after a handshake's wait.
TEST_F(PublisherTest, tlsToAClosedPort_isRefusedAsPlainTcpIs)
{
    Broker::Options tls;
    tls.tls = true;
    MqttSettings settings;
    QString caFile;
    QTemporaryDir keep;
    {
        // A TLS broker is started only to get its CA and a port, then stopped. The CA is copied
        // out first, since the broker's folder goes with it.
        const Broker gone(tls);
        ASSERT_TRUE(gone.problem().isEmpty()) << gone.problem().toStdString();
        settings = settingsFor(gone);
        caFile = keep.filePath(QStringLiteral("ca.crt"));
        ASSERT_TRUE(QFile::copy(gone.caFile(), caFile));
    }
    // Both without a CA and with a valid one, a closed port must give "Connection refused" in the
    // status and in `testConnection`.
    for (const QString &ca : {QString(), caFile}) {
        SCOPED_TRACE(ca.toStdString());
        settings.caFile = ca;
        const auto publisher = publisherFor(settings);
        ASSERT_TRUE(reaches(*publisher, BrokerState::Retrying))
            << publisher->statusText().toStdString();
        EXPECT_TRUE(publisher->statusText().contains(QStringLiteral("Connection refused")))
            << publisher->statusText().toStdString();
        const QFuture<MqttPublisher::ConnectionTest> test = MqttPublisher::testConnection(settings);
        ASSERT_TRUE(QTest::qWaitFor([&] { return test.isFinished(); }, WaitMs));
        EXPECT_EQ(test.result().text, QStringLiteral("Connection refused"));
    }
}
