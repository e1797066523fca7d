// Publishes poll cycles to a mosquitto broker of its own and reports, next to their goals:
// the time from publishCycle() to a value at a subscriber (median and slowest of 100
// cycles, one at a time), and the CPU the publisher spends per cycle (200 cycles 20 ms
// apart; the subscriber then runs in a process of its own, mosquitto_sub, so that only the
// publisher counts).
//   corvalen-mqttbench

#include "benchreport.h"
#include "brokerrig.h"
#include "mqttpublisher.h"
#include "processfigures.h"
#include "testquantities.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LatencyCycles = 100;
constexpr int CpuCycles = 200;
constexpr int CycleSpacingMs = 20;
constexpr double LatencyGoalMs = 50;
constexpr double CpuGoalMs = 2;

// Checks `done` before the deadline, so a condition that already holds returns true even when the
// time is up; each pass hands the event loop up to 10 ms so the sockets can deliver.
bool runEventsUntil(const std::function<bool()> &done, int timeoutMs = Broker::WaitMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QHash<QString, double> valuesOfCycle(int cycle)
{
    QHash<QString, double> values;
    // Every quantity gets 10 + cycle % 50, so cycle 73 gives 33.
    for (const PublishedQuantity &quantity : testQuantities())
        values.insert(quantity.id, 10 + cycle % 50);
    // Temperature is set after the loop and overrides that value with one that differs in every
    // cycle, e.g. cycle 73 gives 27.3; measureLatency depends on this to tell one cycle's message
    // from another's.
    values.insert(QStringLiteral("temperature"), 20.0 + cycle / 10.0);
    return values;
}

QHash<int, bool> outputsOfCycle(int cycle)
{
    QHash<int, bool> outputs;
    for (int output = 0; output < SettingsGlobals::OutputCount; ++output)
        outputs.insert(output, (cycle + output) % 2 == 0);
    return outputs;
}

MqttSettings settingsFor(const Broker &broker)
{
    MqttSettings settings;
    settings.host = broker.host();
    settings.port = broker.port();
    settings.topicPrefix = QStringLiteral("corvalen/bench");
    settings.setupId = QStringLiteral("0123456789ab");
    settings.setupName = QStringLiteral("bench");
    return settings;
}

std::unique_ptr<MqttPublisher> connectedPublisher(const Broker &broker)
{
    auto publisher =
        std::make_unique<MqttPublisher>(settingsFor(broker), testQuantities(), testOutputNames());
    publisher->setAvailability(PublishedDevice::Meter, true);
    publisher->setAvailability(PublishedDevice::Controller, true);
    // The publisher connects while the event loop runs; if it is not connected by the deadline,
    // callers get nullptr and the run counts as failed.
    if (!runEventsUntil([&] { return publisher->state() == BrokerState::Connected; }))
        return nullptr;
    return publisher;
}

QDateTime timeOfCycle(int cycle)
{
    // Cycles are 12 s apart from a fixed start, so cycle -1 has its own timestamp, distinct from
    // cycles 0 to 199.
    return QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC).addSecs(12 * cycle);
}

bool measureLatency(const Broker &broker)
{
    Subscriber subscriber(broker, {QStringLiteral("corvalen/bench/meter/temperature")});
    if (!subscriber.subscribed())
        return false;
    const auto publisher = connectedPublisher(broker);
    if (!publisher)
        return false;
    std::vector<double> latenciesMs;
    for (int cycle = 0; cycle < LatencyCycles; ++cycle) {
        // The payload to wait for is this cycle's temperature with one decimal, e.g. "20.5" for
        // cycle 5.
        const QByteArray expected = QByteArray::number(20.0 + cycle / 10.0, 'f', 1);
        const Clock::time_point start = Clock::now();
        publisher->publishCycle(timeOfCycle(cycle), valuesOfCycle(cycle), outputsOfCycle(cycle));
        if (!subscriber.waitForPayload("corvalen/bench/meter/temperature", expected))
            return false;
        // messages() may still hold earlier cycles' messages. Only this cycle's temperature
        // matches `expected`, and retained copies are skipped because they were not sent by this
        // publish.
        for (const Subscriber::Message &message : subscriber.messages()) {
            if (message.payload == expected && !message.retained)
                latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(message.arrived - start).count());
        }
    }
    reportMedian(QStringLiteral("publishCycle to the value at a subscriber"), latenciesMs, "ms",
                 LatencyGoalMs, 3);
    return true;
}

bool measureCpu(const Broker &broker)
{
    // mosquitto_sub writes each payload it receives as a line on stdout, and `arrived` reads that
    // output.
    QProcess subscriber;
    subscriber.start(QStandardPaths::findExecutable(QStringLiteral("mosquitto_sub")),
                     {QStringLiteral("-h"), broker.host(), QStringLiteral("-p"),
                      QString::number(broker.port()), QStringLiteral("-t"),
                      QStringLiteral("corvalen/bench/time")});
    if (!subscriber.waitForStarted())
        return false;
    const auto publisher = connectedPublisher(broker);
    if (!publisher)
        return false;
    QByteArray seen;
    // `seen` collects the subscriber's output across calls, and a cycle has arrived once its
    // timestamp in ISO form, followed by a newline, appears in it.
    const auto arrived = [&](int cycle) {
        const QByteArray line = timeOfCycle(cycle).toString(Qt::ISODateWithMs).toUtf8() + '\n';
        return runEventsUntil([&] {
            // Blocks for up to 10 ms on the child's pipe, so this loop does not spin.
            subscriber.waitForReadyRead(10);
            seen += subscriber.readAll();
            return seen.contains(line);
        });
    };
    // The first cycle goes out while the subscriber may still be connecting.
    publisher->publishCycle(timeOfCycle(-1), valuesOfCycle(0), outputsOfCycle(0));
    if (!arrived(-1))
        return false;

    // The main thread sleeps between cycles, as it would wait for the devices, so the CPU
    // counted is what publishing costs, with the keep-alive ticks that fall in between.
    const double cpuBefore = cpuSeconds();
    // The cycles run with no waiting for delivery, so the publisher's sending work can fall after
    // the loop ends.
    for (int cycle = 0; cycle < CpuCycles; ++cycle) {
        publisher->publishCycle(timeOfCycle(cycle), valuesOfCycle(cycle), outputsOfCycle(cycle));
        QThread::msleep(CycleSpacingMs);
    }
    // Waiting for the last cycle before reading the CPU counts that sending work as well.
    if (!arrived(CpuCycles - 1))
        return false;
    // The CPU is averaged per cycle; for example, 0.3 s over 200 cycles gives 1.5 ms.
    const double cpuMs = (cpuSeconds() - cpuBefore) * 1000 / CpuCycles;
    report(QStringLiteral("publisher CPU per cycle (%1 values, %2 lamps, a cycle every %3 ms)")
               .arg(testQuantities().size())
               .arg(SettingsGlobals::OutputCount)
               .arg(CycleSpacingMs),
           cpuMs, "ms", CpuGoalMs);
    subscriber.terminate();
    subscriber.waitForFinished();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const Broker broker;
    if (!broker.problem().isEmpty()) {
        QTextStream(stderr) << broker.problem() << '\n';
        return 1;
    }
    // Latency runs first, and if it fails, the CPU measurement is skipped; both runs share the
    // same broker.
    if (!measureLatency(broker) || !measureCpu(broker)) {
        QTextStream(stderr) << "the subscriber did not get every cycle\n";
        return 1;
    }
    return 0;
}
