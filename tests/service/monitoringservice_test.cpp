#include "brokerrig.h"
#include "logcapture.h"
#include "loglock.h"
#include "measurementlog.h"
#include "monitoringservice.h"
#include "simrig.h"
#include "terminationsignals.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <functional>

namespace {

// The service on simulated devices in virtual time, with a settings folder of its own.
struct ServiceRig
{
    explicit ServiceRig(const QByteArray &moreSettings = {})
    {
        QFile settings(folder.filePath(QStringLiteral("velm.conf")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[SETTINGS]\nDOVIK Host IP=10.0.0.5\nDOVIK Active Network port=0\n" +
                           moreSettings);
        auto log = std::make_unique<MeasurementLog>(folder.path(), sim.clock, 0);
        measurementLog = log.get();
        service =
            std::make_unique<MonitoringService>(std::move(sim.link), folder.path(), std::move(log));
    }

    // One tick of the poll timer, after the timer's interval, and the cycle it starts run to
    // its end; the time it came.
    std::int64_t tick()
    {
        const std::int64_t at = startTick();
        EXPECT_TRUE(sim.clock.runUntil([this] { return !service->poller().ticking(); }));
        return at;
    }

    // One tick of the poll timer, after the timer's interval, leaving the cycle it starts at
    // its first wait; the time it came.
    std::int64_t startTick()
    {
        sim.clock.advance(Poller::Interval);
        const std::int64_t at = sim.clock.elapsedMs();
        service->poller().pollTick();
        return at;
    }

    QTemporaryDir folder;
    SimRig sim;
    MeasurementLog *measurementLog = nullptr;
    std::unique_ptr<MonitoringService> service;
};

// The service publishing to a broker of the test's own, watched by a subscriber.
struct PublishingServiceRig
{
    // Starts the service, runs one cycle, and waits for both devices to be online.
    bool bothDevicesOnline()
    {
        EXPECT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
        if (!subscriber.subscribed())
            return false;
        rig.service->start();
        rig.tick();
        return subscriber.waitForPayload("corvalen/reef/meter/availability", "online") &&
               subscriber.waitForPayload("corvalen/reef/controller/availability", "online");
    }

    Broker broker;
    Subscriber subscriber{broker, {QStringLiteral("corvalen/reef/#")}};
    ServiceRig rig{broker.mqttSection(QStringLiteral("corvalen/reef"))};
};

} // namespace

TEST(MonitoringService, pollsBothDevices_andLogsEveryCycle)
{
    ServiceRig rig;
    rig.service->start();
    rig.tick();

    EXPECT_TRUE(rig.sim.meterPort->isOpen());
    EXPECT_TRUE(rig.sim.lan->isConnected());
    EXPECT_EQ(rig.service->controllerHost(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(rig.service->linkStatus().state(Device::Meter), LinkStatus::State::Up);
    EXPECT_EQ(rig.service->linkStatus().state(Device::Controller), LinkStatus::State::Up);
    EXPECT_NEAR(rig.service->values().Temperature, rig.sim.meter.values().temperature, 0.06);
    EXPECT_TRUE(rig.service->poller().pollTimerActive());

    const std::size_t temperatureAndKh[] = {0, 4};
    const LogColumns logged =
        rig.measurementLog->buckets(temperatureAndKh, 0, rig.sim.clock.elapsedMs() + 1, 1);
    ASSERT_EQ(logged[0].size(), 1u);
    EXPECT_EQ(logged[0][0].mean, double(rig.service->values().Temperature));
    EXPECT_EQ(logged[1].size(), 1u);
}

// A device that is away is tried again at the first tick once the interval has passed since
// the last attempt, not before: the meter that comes back is opened then.
TEST(MonitoringService, linkThatIsDown_isTriedAgainAtTheFirstTickAfterTheInterval)
{
    ServiceRig rig;
    rig.sim.meterPort->failOpen(QStringLiteral("No such file or directory"));
    rig.service->start();
    const std::int64_t firstAttempt = rig.tick();
    ASSERT_FALSE(rig.sim.meterPort->isOpen());
    // The controller still answers, with the meter's values in its block: polling goes on.
    EXPECT_TRUE(rig.service->poller().pollTimerActive());
    EXPECT_NEAR(rig.service->values().Temperature, rig.sim.meter.values().temperature, 0.06);

    rig.sim.meterPort->failOpen({});
    for (int tick = 0; tick < 10 && !rig.sim.meterPort->isOpen(); ++tick) {
        const std::int64_t tickedAt = rig.tick();
        EXPECT_EQ(rig.sim.meterPort->isOpen(),
                  tickedAt >= firstAttempt + MonitoringCore::FirstRetryDelayMs)
            << "tick at " << tickedAt - firstAttempt << " ms after the first attempt";
    }
    EXPECT_TRUE(rig.sim.meterPort->isOpen());
    EXPECT_EQ(rig.service->linkStatus().state(Device::Meter), LinkStatus::State::Up);
}

TEST(MonitoringService, linkThatStaysDown_isToldOnce_notAtEveryAttempt)
{
    const LogCapture capture("corvalen.service");
    ServiceRig rig;
    rig.sim.meterPort->failOpen(QStringLiteral("No such file or directory"));
    rig.service->start();
    const std::int64_t firstAttempt = rig.tick();
    while (rig.tick() < firstAttempt + 3 * MonitoringCore::FirstRetryDelayMs) {
    }
    ASSERT_FALSE(rig.sim.meterPort->isOpen());

    const QStringList told = capture.lines().filter(QStringLiteral("No such file or directory"));
    ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(
        QStringLiteral("Trying again in 5 s, then less often, at least once a minute: ")))
        << told[0].toStdString();
    EXPECT_EQ(capture.lines().filter(QStringLiteral("DOVIK: polling 10.0.0.5:5050")).size(), 1)
        << capture.lines().join(u'\n').toStdString();
}

// A controller that accepts each connection and closes it at the first request: one failing
// link, tried again later and later, and told once, not at each of its comings and goings.
TEST(MonitoringService, controllerThatClosesAtOnce_isOneFailingLink_triedLessAndLessOften)
{
    const LogCapture capture("corvalen.service");
    ServiceRig rig;
    rig.service->start();
    rig.tick();
    ASSERT_TRUE(rig.sim.lan->isConnected());

    rig.sim.lan->faults().dropConnection = SimFaults::Always;
    std::vector<std::int64_t> attempts;
    std::size_t connects = rig.sim.lan->connectAttempts().size();
    for (std::int64_t start = rig.sim.clock.elapsedMs();
         rig.sim.clock.elapsedMs() < start + 4 * MonitoringCore::LongestRetryDelayMs;) {
        const std::int64_t at = rig.tick();
        if (rig.sim.lan->connectAttempts().size() > connects) {
            connects = rig.sim.lan->connectAttempts().size();
            attempts.push_back(at);
        }
    }
    ASSERT_GE(attempts.size(), 4u);
    for (std::size_t i = 2; i < attempts.size(); ++i)
        EXPECT_GE(attempts[i] - attempts[i - 1], attempts[i - 1] - attempts[i - 2])
            << "attempt " << i;
    EXPECT_GE(attempts.back() - attempts[attempts.size() - 2], MonitoringCore::LongestRetryDelayMs);
    EXPECT_EQ(capture.lines().filter(QStringLiteral("DOVIK link lost")).size(), 1)
        << capture.lines().join(u'\n').toStdString();
    EXPECT_EQ(capture.lines().filter(QStringLiteral("DOVIK: polling")).size(), 1)
        << capture.lines().join(u'\n').toStdString();

    // Answering again, it is back, and a later loss is tried again soon.
    rig.sim.lan->faults().dropConnection = 0;
    while (!rig.service->snapshot().reading(Quantity::KH).current)
        rig.tick();
    EXPECT_EQ(capture.lines().filter(QStringLiteral("DOVIK: polling")).size(), 2);
    rig.sim.lan->dropConnection();
    const std::int64_t lostAt = rig.tick();
    while (!rig.sim.lan->isConnected())
        ASSERT_LE(rig.tick(), lostAt + 2 * MonitoringCore::FirstRetryDelayMs);
}

// The meter unplugged: its readings stop being current at the loss, and those of the next
// cycles come relayed by the controller and say so, until the meter's own port is back.
TEST(MonitoringService, lostMetersReadings_areNotCurrent_thenCurrentAsRelayedByTheController)
{
    ServiceRig rig;
    rig.service->start();
    rig.tick();
    MonitoringSnapshot snapshot = rig.service->snapshot();
    ASSERT_TRUE(snapshot.reading(Quantity::Temperature).current);
    EXPECT_EQ(snapshot.reading(Quantity::Temperature).source, Device::Meter);
    EXPECT_FALSE(snapshot.meterRelayed());

    rig.sim.meterPort->vanish(QStringLiteral("gone"));
    snapshot = rig.service->snapshot();
    EXPECT_EQ(snapshot.link(Device::Meter), LinkStatus::State::Lost);
    for (const Quantity quantity : {Quantity::Temperature, Quantity::Redox}) {
        EXPECT_FALSE(snapshot.reading(quantity).current);
        EXPECT_TRUE(snapshot.reading(quantity).stale());
    }
    EXPECT_FALSE(snapshot.outputsOf(Device::Meter).current);
    EXPECT_TRUE(snapshot.reading(Quantity::KH).current) << "the controller's link is still up";

    rig.tick();
    snapshot = rig.service->snapshot();
    EXPECT_TRUE(snapshot.reading(Quantity::Temperature).current);
    EXPECT_EQ(snapshot.reading(Quantity::Temperature).source, Device::Controller);
    EXPECT_TRUE(snapshot.relayed(Quantity::Temperature));
    EXPECT_FALSE(snapshot.relayed(Quantity::KH));
    EXPECT_TRUE(snapshot.meterRelayed());

    // Plugged in again, the meter is opened at a tick after the first delay, and read itself.
    rig.sim.meterPort->failOpen({});
    for (int tick = 0; tick < 10 && !rig.sim.meterPort->isOpen(); ++tick)
        rig.tick();
    ASSERT_TRUE(rig.sim.meterPort->isOpen());
    rig.tick();
    snapshot = rig.service->snapshot();
    EXPECT_EQ(snapshot.link(Device::Meter), LinkStatus::State::Up);
    EXPECT_EQ(snapshot.reading(Quantity::Temperature).source, Device::Meter);
    EXPECT_FALSE(snapshot.meterRelayed());
}

// As SIGTERM comes: while a cycle waits for a reply. The cycle ends within the stop and
// sends nothing more; polling ends for good, and the devices are not brought back online.
TEST(MonitoringService, stop_endsTheCycleAtOnceAndPollingForGood_andBothDevicesStayOffline)
{
    PublishingServiceRig publishing;
    ASSERT_TRUE(publishing.bothDevicesOnline());
    ServiceRig &rig = publishing.rig;
    Subscriber &subscriber = publishing.subscriber;

    rig.startTick();
    // Stopped halfway: the meter has answered, the controller not yet.
    rig.sim.clock.advance(20);
    ASSERT_TRUE(rig.service->poller().ticking());
    const std::size_t lanWrites = rig.sim.lan->writes().size();
    const std::size_t meterWrites = rig.sim.meterPort->writes().size();
    rig.service->stop();
    EXPECT_FALSE(rig.service->poller().ticking());
    EXPECT_EQ(rig.sim.clock.waiting(), 0);
    rig.sim.clock.advance(10 * Poller::Interval);
    EXPECT_EQ(rig.sim.lan->writes().size(), lanWrites);
    EXPECT_EQ(rig.sim.meterPort->writes().size(), meterWrites);
    EXPECT_FALSE(rig.service->poller().pollTimerActive());
    EXPECT_FALSE(rig.service->poller().polling());

    rig.service.reset();
    ASSERT_TRUE(subscriber.waitForPayload("corvalen/reef/status", "offline"));
    EXPECT_EQ(subscriber.payloads("corvalen/reef/meter/availability").back(), "offline");
    EXPECT_EQ(subscriber.payloads("corvalen/reef/controller/availability").back(), "offline");
    // The cycle that the stop ended went to the broker like every other logged cycle, before
    // the devices went offline, and nothing after them.
    const std::vector<Subscriber::Message> messages = subscriber.messages();
    const auto last = [&messages](const QByteArray &topic) {
        return std::find_if(
            messages.rbegin(), messages.rend(),
            [&topic](const Subscriber::Message &message) { return message.topic == topic; });
    };
    EXPECT_GT(last("corvalen/reef/time"), last("corvalen/reef/meter/availability"))
        << "a cycle was published after the devices went offline";
    rig.measurementLog = nullptr;
    EXPECT_EQ(std::size_t(rowsIn(rig.folder.filePath(QStringLiteral("measurements.db")))),
              subscriber.payloads("corvalen/reef/time").size());
}

// The service goes while its cycle waits, at each kind of wait: the cycle ends with it and
// leaves no wait behind.
TEST(MonitoringService, destroyedWhileACycleWaits_endsTheCycleWithIt)
{
    struct Case
    {
        const char *name;
        std::function<void(ServiceRig &)> before;
    };
    const Case cases[] = {
        {"connecting to the controller",
         [](ServiceRig &rig) {
             rig.sim.lan->setConnectOutcome(SimTcpClient::ConnectOutcome::TimeOut);
         }},
        {"reading the controller's block",
         [](ServiceRig &rig) {
             rig.tick();
         }},
        {"reading the meter",
         [](ServiceRig &rig) {
             rig.tick();
             rig.sim.lan->dropConnection();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRig rig;
        rig.service->start();
        c.before(rig);
        rig.startTick();
        ASSERT_TRUE(rig.service->poller().ticking());
        ASSERT_EQ(rig.sim.clock.waiting(), 1);

        rig.service.reset();
        EXPECT_EQ(rig.sim.clock.waiting(), 0);
        // What the devices still had on its way finds nothing of the service.
        rig.sim.clock.advance(10 * Poller::Interval);
    }
}

// A controller that restarts: while it is away its values stop and it shows offline; once it
// answers again the service is back without anybody's help.
TEST(MonitoringService, controllerThatRestarts_isOfflineMeanwhile_andPolledAgainOnceBack)
{
    PublishingServiceRig publishing;
    ASSERT_TRUE(publishing.bothDevicesOnline());
    ServiceRig &rig = publishing.rig;
    Subscriber &subscriber = publishing.subscriber;

    rig.sim.lan->dropConnection();
    rig.tick();
    std::size_t offline = 0;
    ASSERT_TRUE(subscriber.waitFor([&offline](const std::vector<Subscriber::Message> &messages) {
        offline = Subscriber::indexOf(messages, "corvalen/reef/controller/availability", "offline");
        return offline < messages.size();
    }));
    EXPECT_TRUE(rig.service->poller().pollTimerActive()) << "the meter is polled meanwhile";

    for (int tick = 0; tick < 10 && !rig.sim.lan->isConnected(); ++tick)
        rig.tick();
    ASSERT_TRUE(rig.sim.lan->isConnected());
    rig.tick();
    EXPECT_TRUE(subscriber.waitFor([offline](const std::vector<Subscriber::Message> &messages) {
        const std::size_t online = Subscriber::indexOf(
            messages, "corvalen/reef/controller/availability", "online", offline);
        return online < messages.size() &&
               Subscriber::indexOf(messages, "corvalen/reef/controller/kh", {}, online) <
                   messages.size();
    }));
}

// With the broker away the service goes on polling and logging; the cycles are in the log,
// and the broker gets the newest state once it is back, not a replay of each.
TEST(MonitoringService, brokerAway_pollingAndLoggingGoOn_andTheNewestStateFollowsLater)
{
    Broker broker;
    ASSERT_TRUE(broker.problem().isEmpty()) << broker.problem().toStdString();
    broker.stop();
    ServiceRig rig(broker.mqttSection(QStringLiteral("corvalen/reef")));
    rig.service->start();
    rig.tick();
    // The cycles' times, taken from the wall clock, differ.
    QThread::msleep(2);
    rig.tick();
    const std::size_t temperature[] = {0};
    const std::int64_t now = rig.sim.clock.elapsedMs();
    EXPECT_EQ(rig.measurementLog->buckets(temperature, 0, now + 1, int(now + 1))[0].size(), 2u)
        << "both cycles are in the log";
    ASSERT_TRUE(QTest::qWaitFor(
        [&rig] {
            return rig.service->publishing().statusText().contains(
                QStringLiteral("the newest values go out once it is back"));
        },
        Broker::WaitMs))
        << rig.service->publishing().statusText().toStdString();
    // Later than the cycles' times by a clear millisecond at least.
    QThread::msleep(2);
    const QDateTime brokerBack = QDateTime::currentDateTime();

    ASSERT_TRUE(broker.start()) << broker.problem().toStdString();
    Subscriber late(broker, {QStringLiteral("corvalen/reef/time")});
    ASSERT_TRUE(late.subscribed());
    ASSERT_TRUE(late.waitFor(
        [](const std::vector<Subscriber::Message> &messages) { return !messages.empty(); }));
    const std::vector<QByteArray> times = late.payloads("corvalen/reef/time");
    EXPECT_LT(QDateTime::fromString(QString::fromLatin1(times[0]), Qt::ISODateWithMs), brokerBack);
    // The second cycle's time, the newest, alone: the first is not sent after it.
    rig.tick();
    ASSERT_TRUE(late.waitFor(
        [](const std::vector<Subscriber::Message> &messages) { return messages.size() >= 2; }));
    EXPECT_GT(QDateTime::fromString(QString::fromLatin1(late.payloads("corvalen/reef/time")[1]),
                                    Qt::ISODateWithMs),
              brokerBack)
        << "the next message is the next cycle's";
}

TEST(TerminationSignals, sigtermAndSigint_arriveOnTheEventLoop_insteadOfEndingTheProgram)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        TerminationSignals termination;
        ASSERT_TRUE(termination.isValid()) << termination.errorString().toStdString();
        QSignalSpy received(&termination, &TerminationSignals::received);
        // To this thread only, which blocks it: the test's other threads do not.
        ASSERT_EQ(std::raise(signalNumber), 0);
        ASSERT_TRUE(received.wait(5000));
        EXPECT_EQ(received.size(), 1);
        EXPECT_EQ(received.at(0).at(0).toInt(), signalNumber);
    }
}

// Cycles that came while another program held the log's file are tried once more at the end;
// those still not stored are told with their number, time span and reason.
TEST(MonitoringService, finishLog_storesWhatALockHeldBack_orSaysWhatItCouldNotStore)
{
    const struct
    {
        const char *what;
        bool lockHeldAtTheEnd;
    } cases[] = {
        {"lock released before the end", false},
        {"lock held across the end", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ServiceRig rig;
        rig.service->start();
        rig.tick();
        rig.measurementLog->waitUntilIdle();
        const QString path = rig.measurementLog->filePath();
        LogLock otherProgram(path);
        rig.tick();
        rig.tick();
        if (!c.lockHeldAtTheEnd)
            otherProgram.release();
        rig.service->stop();

        const LogCapture capture("corvalen.service");
        const bool allStored = rig.service->finishLog();
        otherProgram.release();
        EXPECT_EQ(allStored, !c.lockHeldAtTheEnd);
        if (c.lockHeldAtTheEnd) {
            EXPECT_EQ(rowsIn(path), 1);
            ASSERT_EQ(capture.warnings().size(), 1) << capture.lines().join(u'\n').toStdString();
            static const QRegularExpression told(
                "^2 measurement cycles were not stored \\(from \\d{4}-\\d\\d-\\d\\d "
                "\\d\\d:\\d\\d:\\d\\d to \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\): "
                "Measurement log off: .*database is locked");
            EXPECT_TRUE(told.match(capture.warnings()[0]).hasMatch())
                << capture.warnings()[0].toStdString();
        } else {
            EXPECT_EQ(rowsIn(path), 3);
            EXPECT_TRUE(capture.warnings().isEmpty())
                << capture.warnings().join(u'\n').toStdString();
        }
    }
}
