#include "controlleroutputswindow.h"
#include "mainwindow.h"
#include "programmegrid.h"
#include "qtdevicelink.h"
#include "realclock.h"
#include "simprocess.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

namespace {

// A settings folder that points the program at the simulator.
struct SettingsFolder
{
    explicit SettingsFolder(const QByteArray &settings)
    {
        QFile file(folder.filePath(QStringLiteral("velm.conf")));
        if (file.open(QIODevice::WriteOnly))
            file.write(settings);
    }
    QString path() const { return folder.path(); }

    QTemporaryDir folder;
};

// Runs the event loop until `done` holds; false when it does not within `ms`. Only a bound
// for a simulator that never answers: nothing is measured.
bool runEventsUntil(const std::function<bool()> &done, int ms = 20'000)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

// The requests the simulator answered so far, one a line, in order:
// "link: slave s fn f reg r count n".
QStringList answered(SimProcess &sim)
{
    static const QRegularExpression request(QStringLiteral("(\\S+: slave .*) -> "));
    QStringList requests;
    for (const QString &line : sim.log().split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch match = request.match(line); match.hasMatch())
            requests.append(match.captured(1));
    }
    return requests;
}

std::string lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

// The main window's connect, disconnect and reset commands have ended.
bool commandsEnded(const MainWindow &form)
{
    return !form.link().busy() &&
           form.findChild<QAction *>(QStringLiteral("ConnectToVELM"))->isEnabled();
}

// Lets `cycles` poll cycles end, as Timer1 starts them.
bool cyclesEnd(MainWindow &form, int cycles)
{
    int ended = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&form.poller(), &Poller::cycleEnded, &form, [&ended] { ++ended; });
    const bool done = runEventsUntil([&] { return ended >= cycles; });
    QObject::disconnect(counting);
    return done;
}

const QString ControllerBlock = QStringLiteral("controller-tcp: slave 2 fn 3 reg 6100 count 27");
const QStringList MeterReads = {
    QStringLiteral("meter: slave 2 fn 3 reg 101 count 1"),
    QStringLiteral("meter: slave 2 fn 3 reg 103 count 2"),
    QStringLiteral("meter: slave 2 fn 3 reg 107 count 1"),
    QStringLiteral("meter: slave 2 fn 3 reg 109 count 1"),
    QStringLiteral("meter: slave 2 fn 3 reg 208 count 6"),
};

TEST(MainWindowEndToEnd, connectPollAndDisconnect_overRealTcp)
{
    const std::unique_ptr<SimProcess> sim = simOnTheControllerPort();
    ASSERT_TRUE(sim);
    const SettingsFolder settings(
        "[AQUA]\r\nTYPE=1\r\n[SETTINGS]\r\nDOVIK Host IP=" + sim->tcpHost().toLatin1() + "\r\n");

    RealClock clock;
    MainWindow form(makeQtDeviceLink(clock), settings.path());
    QStringList errors;
    form.setErrorReporter([&](const QString &text) { errors.append(text); });

    form.connectToController();
    ASSERT_TRUE(runEventsUntil([&] { return commandsEnded(form); }));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(form.link().isUp(Route::ControllerLan));
    EXPECT_TRUE(form.poller().pollTimerActive());

    // With the meter's port closed, a cycle is the controller's block alone; it carries the
    // meter's values too.
    ASSERT_TRUE(cyclesEnd(form, 2));
    ASSERT_TRUE(runEventsUntil([&] { return answered(*sim).size() >= 2; }));
    EXPECT_EQ(lines(answered(*sim).mid(0, 2)), lines({ControllerBlock, ControllerBlock}));
    EXPECT_GT(form.values().Ca, 0);
    EXPECT_GT(form.values().Temperature, 0);

    form.disconnectFromController();
    ASSERT_TRUE(runEventsUntil([&] { return commandsEnded(form); }));
    EXPECT_FALSE(form.link().isUp(Route::ControllerLan));
    EXPECT_FALSE(form.poller().refreshing());
    EXPECT_TRUE(runEventsUntil([&] { return sim->log().contains(QStringLiteral("reg 2992")); }));
}

// The program connected to both devices of a simulator started with `arguments`.
struct BothDevicesPolled
{
    explicit BothDevicesPolled(const QStringList &arguments = {})
        : sim(simOnTheControllerPort(arguments))
        , settings(sim ? "[AQUA]\r\nTYPE=1\r\n[VELM]\r\nCOM=" + sim->meterPort().toLatin1() +
                             "\r\n[SETTINGS]\r\nDOVIK Host IP=" + sim->tcpHost().toLatin1() + "\r\n"
                       : QByteArray())
    {
        form.setErrorReporter([this](const QString &text) { errors.append(text); });
    }

    // Connects both devices; false with the reason as a test failure.
    ::testing::AssertionResult connect()
    {
        if (!sim)
            return ::testing::AssertionFailure() << "the simulator did not start";
        form.connectToMeter();
        form.connectToController();
        if (!runEventsUntil([this] { return commandsEnded(form); }))
            return ::testing::AssertionFailure() << "the connect commands did not end";
        if (!errors.isEmpty())
            return ::testing::AssertionFailure() << lines(errors);
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<SimProcess> sim;
    SettingsFolder settings;
    RealClock clock;
    MainWindow form{makeQtDeviceLink(clock), settings.path()};
    QStringList errors;
};

// The meter answers 50 ms late: each read still waits for its own reply, in order.
TEST(MainWindowEndToEnd, bothDevicesPolled_eachCycleReadsTheBlockThenTheMeter)
{
    BothDevicesPolled program({QStringLiteral("--late"), QStringLiteral("50"),
                               QStringLiteral("--fault-link"), QStringLiteral("meter")});
    ASSERT_TRUE(program.connect());
    SimProcess &sim = *program.sim;
    MainWindow &form = program.form;

    ASSERT_TRUE(cyclesEnd(form, 2));
    const QStringList cycle = QStringList{ControllerBlock} + MeterReads;
    ASSERT_TRUE(runEventsUntil([&] { return answered(sim).size() >= 2 * cycle.size(); }));
    EXPECT_EQ(lines(answered(sim).mid(0, 2 * cycle.size())), lines(cycle + cycle));
    EXPECT_GT(form.values().Temperature, 0);
    EXPECT_GT(form.values().PH, 0);
    EXPECT_GT(form.values().Ca, 0);
    EXPECT_GT(form.values().KH, 0);
}

// With both devices polled, "Load from DOVIK" clicked while a cycle talks to them used to
// leave the grid empty: its reply was taken after the cycle's meter requests. Now the load
// waits for the cycle and fills the grid.
TEST(MainWindowEndToEnd, controllerOutputsLoadedDuringAPollCycleOfBothDevices_fillTheGrid)
{
    BothDevicesPolled program;
    ASSERT_TRUE(program.connect());
    MainWindow &form = program.form;
    const QStringList &errors = program.errors;

    form.pollTick();
    ASSERT_TRUE(form.poller().ticking());
    form.openControllerOutputs();
    ControllerOutputsWindow *outputs = form.findChild<ControllerOutputsWindow *>();
    outputs->findChild<QAction *>(QStringLiteral("LoadFromDOVIK"))->trigger();

    const ProgrammeGrid &grid = *outputs->outputGrid();
    EXPECT_TRUE(runEventsUntil([&] { return !grid.text(7, 4).isEmpty(); }));
    EXPECT_GT(form.values().Temperature, 0);
    EXPECT_GT(form.values().Ca, 0);
    EXPECT_EQ(grid.text(0, 2), QStringLiteral("0-All"));
    EXPECT_TRUE(grid.time(0, 3).has_value());
    EXPECT_TRUE(grid.time(7, 4).has_value());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

} // namespace
