// corvalen-service as it runs under systemd: a process of its own against corvalen-sim and a
// mosquitto broker, watched through a subscriber.
#include "brokerrig.h"
#include "consolerun.h"
#include "inifile.h"
#include "loglock.h"
#include "measurementlog.h"
#include "realclock.h"
#include "serviceprocess.h"
#include "simprocess.h"
#include "topiclayout.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

constexpr int WaitMs = ServiceProcess::WaitMs;
const QByteArray Prefix = "corvalen/reef/";

QByteArray topic(const char *rest)
{
    return Prefix + rest;
}

bool isNumber(const QByteArray &payload)
{
    bool ok = false;
    payload.toDouble(&ok);
    return ok;
}

// The columns of temperature and KH the log in `folder` holds, from `fromMs` on.
LogColumns loggedTemperatureAndKh(const QString &folder, std::int64_t fromMs)
{
    RealClock clock;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    MeasurementLog log(folder, clock, now - clock.elapsedMs());
    const std::size_t temperatureAndKh[] = {0, 4};
    return log.buckets(temperatureAndKh, fromMs, now + 1, 1);
}

class ServiceEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
        ASSERT_TRUE(sim) << "no loopback address with port 5050 free";
        ASSERT_TRUE(subscriber.subscribed());
    }

    // Both devices online, and a whole cycle of both at the subscriber: its time comes last.
    bool bothDevicesPublish()
    {
        return subscriber.waitFor(
            [](const std::vector<Subscriber::Message> &messages) {
                const auto has = [&](const char *rest, const QByteArray &payload) {
                    return Subscriber::indexOf(messages, topic(rest), payload) < messages.size();
                };
                const std::size_t cycle = Subscriber::indexOf(messages, topic("controller/kh"), {});
                return has("meter/availability", "online") &&
                       has("controller/availability", "online") && has("status", "online") &&
                       has("meter/temperature", {}) &&
                       Subscriber::indexOf(messages, topic("time"), {}, cycle) < messages.size();
            },
            WaitMs);
    }

    Broker broker;
    std::unique_ptr<SimProcess> sim = simOnTheControllerPort();
    Subscriber subscriber{broker, {QString::fromLatin1(Prefix + '#')}};
};

} // namespace

TEST_F(ServiceEndToEnd, publishesBothDevices_andOnSigtermGoesOfflineWithItsLogClosed)
{
    const std::int64_t started = QDateTime::currentMSecsSinceEpoch();
    ServiceProcess service(QStringLiteral("reef"), *sim, broker);
    ASSERT_TRUE(service.start()) << service.problem().toStdString();
    ASSERT_TRUE(bothDevicesPublish()) << service.output().toStdString();

    for (const char *value : {"meter/temperature", "meter/ph", "controller/kh", "controller/ca"}) {
        const std::vector<QByteArray> payloads = subscriber.payloads(topic(value));
        ASSERT_FALSE(payloads.empty()) << value;
        EXPECT_TRUE(isNumber(payloads.back())) << value << ": " << payloads.back().toStdString();
    }
    for (const char *lamp : {"meter/output1", "controller/output8"}) {
        const std::vector<QByteArray> payloads = subscriber.payloads(topic(lamp));
        ASSERT_FALSE(payloads.empty()) << lamp;
        EXPECT_TRUE(payloads.back() == "ON" || payloads.back() == "OFF") << lamp;
    }

    const std::size_t beforeEnd = subscriber.messages().size();
    ASSERT_TRUE(service.endWith(SIGTERM)) << service.output().toStdString();
    EXPECT_TRUE(subscriber.waitFor([&](const std::vector<Subscriber::Message> &messages) {
        return Subscriber::indexOf(messages, topic("meter/availability"), "offline", beforeEnd) <
                   messages.size() &&
               Subscriber::indexOf(messages, topic("controller/availability"), "offline",
                                   beforeEnd) < messages.size() &&
               Subscriber::indexOf(messages, topic("status"), "offline", beforeEnd) <
                   messages.size();
    })) << service.output().toStdString();
    // A goodbye, not a dropped connection: the broker keeps the last will to itself. The
    // client id is the one the first start stored.
    const QString setupId = IniFile(QDir(service.folder()).filePath(QStringLiteral("velm.conf")))
                                .readString(QStringLiteral("MQTT"), QStringLiteral("Setup id"), {});
    const QByteArray clientId = TopicLayout(QString(), setupId, {}, {}, {}).clientId();
    EXPECT_TRUE(broker.waitForLog("Client " + clientId + " disconnected.\n"))
        << broker.log().toStdString();

    // Closed cleanly, the log has folded its journal into the file.
    const QStringList files = QDir(service.folder()).entryList(QDir::Files);
    EXPECT_EQ(files, (QStringList{"measurements.db", "velm.conf"}))
        << files.join(u' ').toStdString();
    const LogColumns logged = loggedTemperatureAndKh(service.folder(), started);
    EXPECT_EQ(logged[0].size(), 1u);
    EXPECT_EQ(logged[1].size(), 1u);
}

// Another program holds the log's file from before SIGTERM to after the service's end: the
// service says what it could not store and ends with a failure.
TEST_F(ServiceEndToEnd, sigtermWhileTheLogIsLocked_saysWhatWasNotStored_andEndsWithAFailure)
{
    ServiceProcess service(QStringLiteral("reef"), *sim, broker);
    ASSERT_TRUE(service.start()) << service.problem().toStdString();
    ASSERT_TRUE(bothDevicesPublish()) << service.output().toStdString();

    LogLock otherProgram(QDir(service.folder()).filePath(QStringLiteral("measurements.db")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&service] { return service.output().contains("database is locked"); }, WaitMs))
        << service.output().toStdString();
    EXPECT_FALSE(service.endWith(SIGTERM));
    // Ended, by itself: the status it ended with was not 0.
    EXPECT_EQ(service.pid(), 0);
    static const QRegularExpression told(
        "\\d+ measurement cycles? (was|were) not stored \\(from [-0-9]+ [:0-9]+ to [-0-9]+ "
        "[:0-9]+\\): Measurement log off: .*database is locked");
    EXPECT_TRUE(told.match(QString::fromUtf8(service.output())).hasMatch())
        << service.output().toStdString();
}

TEST_F(ServiceEndToEnd, killedService_leavesTheBrokersLastWillOfOffline)
{
    ServiceProcess service(QStringLiteral("reef"), *sim, broker);
    ASSERT_TRUE(service.start()) << service.problem().toStdString();
    // The last will is the broker's once the service has connected: no cycle is needed.
    ASSERT_TRUE(subscriber.waitForPayload(topic("status"), "online", WaitMs))
        << service.output().toStdString();

    const std::size_t beforeEnd = subscriber.messages().size();
    service.endWith(SIGKILL);
    EXPECT_TRUE(subscriber.waitFor([&](const std::vector<Subscriber::Message> &messages) {
        return Subscriber::indexOf(messages, topic("status"), "offline", beforeEnd) <
               messages.size();
    }));
}

// As the program's own, but in its own name: without a display, --help and --version print
// and end, a mistake ends with status 2.
TEST(ServiceCommandLine, helpVersionAndMistakes_endAsTheProgramsDo)
{
    expectConsoleCases(QStringLiteral(CORVALEN_SERVICE_EXECUTABLE),
                       {
                           {{"--version"}, 0, "corvalen-service 6.23\n", {}},
                           {{"--help"}, 0, "--settings-dir <folder>", {}},
                           {{"--help"}, 0, "devices without a window", {}},
                           {{"--bogus"}, 2, {}, "Unknown option 'bogus'."},
                           {{"--settings-dir"}, 2, {}, "Missing value after '--settings-dir'."},
                       });
}
